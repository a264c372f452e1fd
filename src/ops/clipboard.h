// Cut, Copy and Paste of files through the desktop clipboard.
#pragma once

#include <gtk/gtk.h>

// Publishes the files' URIs, marked as cut or copied; `files` is not empty.
void offer_clip(GPtrArray *files, gboolean cut);
// Asks the clipboard for files and pastes them into the folder current when they arrive.
void request_paste();
