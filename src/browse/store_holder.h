// Only the view shown holds the shared store, so that the hidden one pays
// nothing for the rows that stream in or go.
#pragma once

// Gives the store to the view named `mode` ("grid" or "list") and takes it from the other.
void hold_store(const char *mode);
// Takes the store from both views, while it is emptied.
void release_store();
