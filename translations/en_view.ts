<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>PictureBox</name>
    <message>
        <source>顺时针旋转%1度</source>
        <translation>Rotate %1° clockwise</translation>
    </message>
    <message>
        <source>逆时针旋转%1度</source>
        <translation>Rotate %1° counter-clockwise</translation>
    </message>
    <message>
        <source>旋转%1度</source>
        <translation>Rotate %1°</translation>
    </message>
    <message>
        <source>不旋转</source>
        <translation>No rotation</translation>
    </message>
</context>
</TS>
