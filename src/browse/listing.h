// Showing a directory: history, monitoring and the batched listing.
#pragma once

#include <gio/gio.h>

void load(GFile *directory, gboolean history_push);

// Calls `listed` whenever a listing of the folder shown has ended with what it
// found in the model: a first listing or a refresh, complete or failed part
// way, or a vanished folder's rows gone. A listing that is cancelled, or that
// hands over to another (a location mounted first, or the nearest folder
// that still exists), says nothing itself. Returns an id for stop_listening.
guint listen_for_listings(void (*listed)(gpointer data), gpointer data);
void stop_listening(guint id);

// Lets go of the folder shown and of everything that follows it (the listing
// in flight, the monitor, a pending refresh, the listeners), when the window goes.
void stop_listing();

// True while the rows of a folder left behind are still being removed, a
// slice per main-loop iteration; the view shown gets the model back when the
// store is empty, and the new folder's rows follow.
bool store_emptying();

// For tests: no listing is running, no refresh is pending or owed, and the
// store is done emptying and filling.
bool listing_settled();
// For tests: how many times a folder has been listed whole, first listings and
// refreshes alike, since the process started.
guint whole_listings();
// For tests: the listing's reader thread has read as far ahead as it may and
// waits for the main thread to take its rows.
bool listing_held_back();
