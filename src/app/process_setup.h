// What the process settles before GTK starts, shared by main and the benches
// so that they measure the program as it runs.
#pragma once

// Keeps GDK from loading a GL stack.
void set_up_process();
