<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ProgressDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>准备中…</source>
        <translation>Preparing…</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>名    称：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>剩余时间：</source>
        <translation>Time left:</translation>
    </message>
    <message>
        <source>正在计算...</source>
        <translation>Calculating...</translation>
    </message>
    <message>
        <source>剩余项目：</source>
        <translation>Items left:</translation>
    </message>
    <message>
        <source>个</source>
        <translation>items</translation>
    </message>
    <message>
        <source>正在取消...</source>
        <translation>Cancelling...</translation>
    </message>
    <message>
        <source>   %1 小时   %2 分钟   %3 秒</source>
        <translation>   %1 h   %2 min   %3 s</translation>
    </message>
    <message>
        <source>   %1 分钟   %2 秒</source>
        <translation>   %1 min   %2 s</translation>
    </message>
    <message>
        <source>  大约  5 秒</source>
        <translation>  About  5 s</translation>
    </message>
    <message>
        <source>  大约  %1 秒</source>
        <translation>  About  %1 s</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Prompt</translation>
    </message>
    <message>
        <source>是否取消当前操作?</source>
        <translation>Cancel the current operation?</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>CScanThread</name>
    <message>
        <source>准备中…</source>
        <translation>Preparing…</translation>
    </message>
    <message>
        <source>正在合成 %1.pdf</source>
        <translation>Creating %1.pdf</translation>
    </message>
</context>
<context>
    <name>SelectFromatOutput</name>
    <message>
        <source>准备中…</source>
        <translation>Preparing…</translation>
    </message>
    <message>
        <source>正在合成 %1</source>
        <translation>Creating %1</translation>
    </message>
</context>
</TS>
