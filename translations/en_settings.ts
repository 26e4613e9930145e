<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>AddTemplate</name>
    <message>
        <source>模板名称</source>
        <translation>Template name</translation>
    </message>
    <message>
        <source>使用者模板名称（不超过30个字符）</source>
        <translation>User template name (at most 30 characters)</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>SetParam</name>
    <message>
        <source>首选项</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>基础设置</source>
        <translation>Basic settings</translation>
    </message>
    <message>
        <source>扫描仪设置</source>
        <translation>Scanner settings</translation>
    </message>
    <message>
        <source>扫描模式</source>
        <translation>Scan mode</translation>
    </message>
    <message>
        <source>纸张来源</source>
        <translation>Paper source</translation>
    </message>
    <message>
        <source>   分辨率</source>
        <translation>   Resolution</translation>
    </message>
    <message>
        <source>自定义扫描模板</source>
        <translation>Custom scan templates</translation>
    </message>
    <message>
        <source>使用者设置</source>
        <translation>User settings</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>修改名称</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>重设</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>延时扫描设置</source>
        <translation>Delayed scan settings</translation>
    </message>
    <message>
        <source>延时扫描</source>
        <translation>Delayed scan</translation>
    </message>
    <message>
        <source>时间间隔：</source>
        <translation>Interval:</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>图像设置</source>
        <translation>Image settings</translation>
    </message>
    <message>
        <source>尺寸设置</source>
        <translation>Size settings</translation>
    </message>
    <message>
        <source>扫描范围 ：</source>
        <translation>Scan area:</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>商务卡片 - 5.4 x 9.0 厘米</source>
        <translation>Business card - 5.4 x 9.0 cm</translation>
    </message>
    <message>
        <source>中国商务卡 - 8.0 x 17.0 厘米</source>
        <translation>Card - 8.0 x 17.0 cm</translation>
    </message>
    <message>
        <source>ISO A4 - 21.0 x 29.7 厘米</source>
        <translation>ISO A4 - 21.0 x 29.7 cm</translation>
    </message>
    <message>
        <source>ISO A5 - 14.8 x 21.0 厘米</source>
        <translation>ISO A5 - 14.8 x 21.0 cm</translation>
    </message>
    <message>
        <source>ISO A6 - 10.5 x 14.8 厘米</source>
        <translation>ISO A6 - 10.5 x 14.8 cm</translation>
    </message>
    <message>
        <source>信函 - 21.5 x 28.0 厘米</source>
        <translation>Letter - 21.5 x 28.0 cm</translation>
    </message>
    <message>
        <source>ISO B5 - 17.6 x 25.0 厘米</source>
        <translation>ISO B5 - 17.6 x 25.0 cm</translation>
    </message>
    <message>
        <source>ISO B6 - 12.5 x 17.6 厘米</source>
        <translation>ISO B6 - 12.5 x 17.6 cm</translation>
    </message>
    <message>
        <source>X偏移量：</source>
        <translation>X offset:</translation>
    </message>
    <message>
        <source>Y偏移量：</source>
        <translation>Y offset:</translation>
    </message>
    <message>
        <source>单       位：</source>
        <translation>Unit:</translation>
    </message>
    <message>
        <source>毫米</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>纸张宽：</source>
        <translation>Paper width:</translation>
    </message>
    <message>
        <source>纸张高：</source>
        <translation>Paper height:</translation>
    </message>
    <message>
        <source>亮    度：</source>
        <translation>Brightness:</translation>
    </message>
    <message>
        <source>对比度：</source>
        <translation>Contrast:</translation>
    </message>
    <message>
        <source>图像旋转：</source>
        <translation>Rotation:</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>顺时针90度</source>
        <translation>90 degrees clockwise</translation>
    </message>
    <message>
        <source>180度</source>
        <translation>180 degrees</translation>
    </message>
    <message>
        <source>逆时针90度</source>
        <translation>90 degrees counter-clockwise</translation>
    </message>
    <message>
        <source>防渗透</source>
        <translation>Bleed-through prevention</translation>
    </message>
    <message>
        <source>背景设置</source>
        <translation>Background settings</translation>
    </message>
    <message>
        <source>背景处理：</source>
        <translation>Background:</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>灵敏度：</source>
        <translation>Sensitivity:</translation>
    </message>
    <message>
        <source>填充颜色：</source>
        <translation>Fill colour:</translation>
    </message>
    <message>
        <source>白色</source>
        <translation>White</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>纸张宽    ：</source>
        <translation>Paper width:</translation>
    </message>
    <message>
        <source>纸张高    ：</source>
        <translation>Paper height:</translation>
    </message>
    <message>
        <source>存储设置</source>
        <translation>Storage settings</translation>
    </message>
    <message>
        <source>命名规则</source>
        <translation>Naming rule</translation>
    </message>
    <message>
        <source>前缀</source>
        <translation>Prefix</translation>
    </message>
    <message>
        <source>（不超过30个字符）</source>
        <translation>(at most 30 characters)</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>流水号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>或</source>
        <translation>or</translation>
    </message>
    <message>
        <source>随机数</source>
        <translation>Random number</translation>
    </message>
    <message>
        <source>流水号长度</source>
        <translation>Serial number length</translation>
    </message>
    <message>
        <source>允许同名覆盖</source>
        <translation>Overwrite files of the same name</translation>
    </message>
    <message>
        <source>图片存储</source>
        <translation>Image storage</translation>
    </message>
    <message>
        <source>扫描路径：</source>
        <translation>Save folder:</translation>
    </message>
    <message>
        <source>保存格式：</source>
        <translation>Save format:</translation>
    </message>
    <message>
        <source>JPEG图像质量：</source>
        <translation>JPEG quality:</translation>
    </message>
    <message>
        <source>低</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>中</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>高</source>
        <translation>High</translation>
    </message>
    <message>
        <source>查看日志</source>
        <translation>View log</translation>
    </message>
    <message>
        <source>连接设置</source>
        <translation>Connection settings</translation>
    </message>
    <message>
        <source>扫描仪连接模式</source>
        <translation>Scanner connection mode</translation>
    </message>
    <message>
        <source>USB模式</source>
        <translation>USB mode</translation>
    </message>
    <message>
        <source>网络模式</source>
        <translation>Network mode</translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation>Restore defaults</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Browse folders</source>
        <translation>Browse folders</translation>
    </message>
    <message>
        <source>文件命名长度不能超过%d个字符</source>
        <translation>The file name contains a maximum of %d characters</translation>
    </message>
    <message>
        <source>文件名字不能含有&quot;%c&quot;</source>
        <translation>The file name cannot contain &quot;%c&quot;</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Prompt</translation>
    </message>
    <message>
        <source>纸张宽/纸张高不能为0（mm），请重新设置</source>
        <translation>The width/height of the paper cannot be 0 (mm), please reset it</translation>
    </message>
    <message>
        <source>默认模板</source>
        <translation>Default template</translation>
    </message>
    <message>
        <source>反面</source>
        <translation>Back side</translation>
    </message>
    <message>
        <source>双面</source>
        <translation>Duplex</translation>
    </message>
</context>
<context>
    <name>showLog</name>
    <message>
        <source>日志管理</source>
        <translation>Log management</translation>
    </message>
    <message>
        <source>清空日志</source>
        <translation>Clear log</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
</TS>
