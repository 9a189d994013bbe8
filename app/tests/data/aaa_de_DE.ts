<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context><name>Tiny</name><message><source>Hello</source><translation>Hallo A</translation></message></context>
<context><name>Tiny</name><message><source>Only A</source><translation>Nur A</translation></message></context>
<context><name>QPlatformTheme</name><message><source>Cancel</source><translation>Abbrechen A</translation></message></context>
</TS>
