<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context><name>Tiny</name><message><source>Hello</source><translation>Hallo B</translation></message></context>
</TS>
