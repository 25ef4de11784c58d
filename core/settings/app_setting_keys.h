// The application's own per-session settings (prefix "Vendrel."), which
// never reach the session helper, and the value each reader takes when a
// session sets none. The settings catalogue's fallbacks are checked against
// these, so the editor shows what the terminal and the controller do.
#pragma once

namespace vendrel::appsetting {

inline constexpr char kAutoReconnect[] = "Vendrel.AutoReconnect";
inline constexpr char kStartupCommand[] = "Vendrel.StartupCommand";
inline constexpr char kShell[] = "Vendrel.Shell";
inline constexpr char kStartDir[] = "Vendrel.StartDir";
inline constexpr char kOptionAsMeta[] = "Vendrel.OptionAsMeta";
inline constexpr char kFontName[] = "Vendrel.FontName";
inline constexpr char kFontSize[] = "Vendrel.FontSize";

// Reconnect on its own after the connection is lost.
inline constexpr bool kDefaultAutoReconnect = true;
// The Alt key sends ESC before the key's character.
inline constexpr bool kDefaultOptionAsMeta = true;
// Points; the empty font name is the system's monospaced font.
inline constexpr int kDefaultFontSize = 13;

} // namespace vendrel::appsetting
