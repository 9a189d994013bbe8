/*
 * Declares the call that raises the shared count and its reader.
 */
#pragma once

void enrol();
int enrolled();
