// Start-up registration of the settings editor with the hosts below this
// area that show it without linking it: the terminal window's
// change-settings sheet.
#pragma once

namespace vendrel {

// Called once by the object graph; the sheet then shows the navigation and
// category cards over its own copy, inheriting nothing.
void registerSettingsEditor();

} // namespace vendrel
