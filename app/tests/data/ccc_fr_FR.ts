<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context><name>Tiny</name><message><source>Goodbye</source><translation>Au revoir</translation></message></context>
</TS>
