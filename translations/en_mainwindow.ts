<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>DorvaneMainwindow</name>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>视图</source>
        <translation>View</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>设置栏</source>
        <translation>Settings bar</translation>
    </message>
    <message>
        <source>视图栏</source>
        <translation>View bar</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>扫描</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>设定</source>
        <translation>Preference</translation>
    </message>
    <message>
        <source>缩小</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>左旋</source>
        <translation>Rotate left</translation>
    </message>
    <message>
        <source>右旋</source>
        <translation>Rotate right</translation>
    </message>
    <message>
        <source>红黑处理</source>
        <translation>Red and black processing</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>抹白</source>
        <translation>Wipe white</translation>
    </message>
    <message>
        <source>去黑边</source>
        <translation>Remove black border</translation>
    </message>
    <message>
        <source>纠偏</source>
        <translation>Deskew</translation>
    </message>
    <message>
        <source>拖拽</source>
        <translation>Drag</translation>
    </message>
    <message>
        <source>自适应</source>
        <translation>Fit</translation>
    </message>
    <message>
        <source>自适应窗口</source>
        <translation>Fit to window</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>保存(S)</source>
        <translation>Save(S)</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>亮度</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>对比度</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <source>裁剪</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>锐化</source>
        <translation>Sharpen</translation>
    </message>
    <message>
        <source>模糊锐化</source>
        <translation>Blur and sharpen</translation>
    </message>
    <message>
        <source>色调调整</source>
        <translation>Tone adjustment</translation>
    </message>
    <message>
        <source>噪点优化</source>
        <translation>Noise reduction</translation>
    </message>
    <message>
        <source>水平拆分</source>
        <translation>Split horizontally</translation>
    </message>
    <message>
        <source>垂直拆分</source>
        <translation>Split vertically</translation>
    </message>
    <message>
        <source>左右合并</source>
        <translation>Merge left and right</translation>
    </message>
    <message>
        <source>上下合并</source>
        <translation>Merge top and bottom</translation>
    </message>
</context>
<context>
    <name>Devicelist</name>
    <message>
        <source>扫描仪选择</source>
        <translation>Scanner selection</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>SearchWarring</name>
    <message>
        <source>提示</source>
        <translation>Prompt</translation>
    </message>
    <message>
        <source>扫描仪搜索中</source>
        <translation>Searching for scanners</translation>
    </message>
    <message>
        <source>没有扫描仪可使用</source>
        <translation>No scanner available</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
</context>
<context>
    <name>about</name>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>scanDelay</name>
    <message>
        <source>延时扫描</source>
        <translation>Delayed scan</translation>
    </message>
    <message>
        <source>剩余时间：</source>
        <translation>Time left:</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1秒</source>
        <translation>%1 s</translation>
    </message>
</context>
<context>
    <name>WaitingDialog</name>
    <message>
        <source>正在操作...</source>
        <translation>Working...</translation>
    </message>
</context>
</TS>
