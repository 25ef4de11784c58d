// Compile-time only: what the library window, the settings editor, the key
// manager, snippets, the monitor and sync use of the terminal area, with
// the types they rely on. Nothing here runs; a changed signature breaks the
// build.
#include <type_traits>

#include <QMenu>

#include "app/terminal/change_settings_sheet.h"
#include "app/terminal/command_input.h"
#include "app/terminal/connections.h"
#include "app/terminal/event_log_view.h"
#include "app/terminal/host_key_sheet.h"
#include "app/terminal/identified.h"
#include "app/terminal/log_file_exists_sheet.h"
#include "app/terminal/model/secret_gate.h"
#include "app/terminal/prompt_sheet.h"
#include "app/terminal/security_dialog_sheet.h"
#include "app/terminal/specials_menu.h"
#include "app/terminal/terminal_screen.h"

namespace vendrel {
namespace {

// Compares the exact type, so const, a reference or noexcept on either side makes it false: a
// getter that returns QString fails against one that returns const QString &. Taking the address
// of a method inside decltype also needs a single candidate, so adding an overload to a method
// checked below breaks the build as well. Default arguments are not part of a type, so losing one
// goes unnoticed here.
template <typename T, typename U>
constexpr bool same = std::is_same_v<T, U>;

// Values.
static_assert(same<decltype(ConnectionRequest::id), QUuid>);
// Optional, because a request can exist without a saved session behind it; code that reads it has
// to handle the empty case.
static_assert(same<decltype(ConnectionRequest::sessionID), std::optional<QUuid>>);
static_assert(same<decltype(ConnectionRequest::title), QString>);
static_assert(same<decltype(ConnectionRequest::settings), SettingsMap>);
static_assert(same<decltype(SessionEnd::exitCode), std::int32_t>);
static_assert(same<decltype(SessionEnd::error), QString>);
// Identified has to store the bare type. A const or reference member would fail here, and would
// also stop the wrapper from being assigned.
static_assert(same<decltype(Identified<PromptRequest>::value), PromptRequest>);
static_assert(same<decltype(Identified<HostKeyRequest>::id), std::uint32_t>);

// The registry.
static_assert(same<decltype(&Connections::paneSelection),
                   const std::array<std::optional<SidebarItem>, 2> &(Connections::*)() const>);
// Plain int here and in focusPane and closePane, so the result can be handed to either without a
// conversion. paneSelection above fixes the number of slots at two.
static_assert(same<decltype(&Connections::activePane), int (Connections::*)() const>);
static_assert(same<decltype(&Connections::splitVisible), bool (Connections::*)() const>);
// The list is const but its pointers are not: callers can't add or remove entries, yet can call
// methods that change a controller. It is a reference, so a loop that opens or closes connections
// should work on its own copy.
static_assert(same<decltype(&Connections::items), const QList<TerminalController *> &(Connections::*)() const>);
static_assert(same<decltype(&Connections::library), ConnectionLibrary *(Connections::*)() const>);
// Takes the same optional id type as ConnectionRequest::sessionID, so a caller can pass that field
// on without unwrapping it.
static_assert(same<decltype(&Connections::controller),
                   TerminalController *(Connections::*)(const std::optional<QUuid> &) const>);
// The last two parameters are both bool, so this check can't notice if their meanings are swapped;
// go through the callers by hand when changing their order.
static_assert(same<decltype(&Connections::open),
                   TerminalController *(Connections::*)(const ConnectionRequest &, std::optional<int>, bool, bool)>);
static_assert(same<decltype(&Connections::close), void (Connections::*)(TerminalController *)>);
static_assert(same<decltype(&Connections::focusPane), void (Connections::*)(int)>);
static_assert(same<decltype(&Connections::closePane), void (Connections::*)(int)>);
static_assert(same<decltype(&Connections::toggleSplit), void (Connections::*)()>);
static_assert(same<decltype(&Connections::savedSessionDeleted), void (Connections::*)(const QUuid &)>);
// runCommand is the one command run: its wait (awaitCommand) and its
// no-library branch (reportMissingLibrary) are inside it.
static_assert(same<decltype(&Connections::runCommand),
                   TerminalController *(Connections::*)(const SavedSession &, const QString &,
                                                        const std::optional<QString> &,
                                                        std::function<void(bool, const QString &)>)>);

// The controller of one connection.
using C = TerminalController;
static_assert(same<decltype(&C::title), QString (C::*)() const>);
static_assert(same<decltype(&C::settings), const SettingsMap &(C::*)() const>);
static_assert(same<decltype(&C::files), bool (C::*)() const>);
static_assert(same<decltype(&C::setFiles), void (C::*)(bool)>);
// Empty until the connection has ended, so it doubles as the end signal: the session tests wait
// for has_value() on it.
static_assert(same<decltype(&C::ended), const std::optional<SessionEnd> &(C::*)() const>);
// Returned by value, so a caller holds a snapshot that doesn't count down; an empty value means no
// reconnect is scheduled.
static_assert(same<decltype(&C::reconnectCountdown), std::optional<int> (C::*)() const>);
static_assert(same<decltype(&C::isReconnecting), bool (C::*)() const>);
static_assert(same<decltype(&C::specials), const QList<SessionSpecial> &(C::*)() const>);
static_assert(same<decltype(&C::eventLog), const QStringList &(C::*)() const>);
static_assert(same<decltype(&C::isLocal), bool (C::*)() const>);
static_assert(same<decltype(&C::request), const ConnectionRequest &(C::*)() const>);
static_assert(same<decltype(&C::session), SessionBackend *(C::*)() const>);
static_assert(same<decltype(&C::start), void (C::*)()>);
static_assert(same<decltype(&C::disconnect), void (C::*)()>);
static_assert(same<decltype(&C::restart), void (C::*)()>);
static_assert(same<decltype(&C::reconnect), void (C::*)()>);
static_assert(same<decltype(&C::cancelReconnect), void (C::*)()>);
// Not const, unlike the getters around it, so it can't be called through a const controller.
static_assert(same<decltype(&C::sftpModel), TerminalSftpModel *(C::*)()>);
static_assert(same<decltype(&C::applySettings), void (C::*)(const SettingsMap &)>);
// A plain function pointer, which pins the method as static: the shell path can be worked out from
// settings alone, before any controller exists.
static_assert(same<decltype(&C::localShellPath), QString (*)(const SettingsMap &)>);
static_assert(same<decltype(&C::toggleFind), void (C::*)()>);
static_assert(same<decltype(&C::sendText), void (C::*)(const QString &, bool)>);
static_assert(same<decltype(&C::flushEventLog), void (C::*)()>);
static_assert(same<decltype(&C::notice), const std::optional<QString> &(C::*)() const>);
// A reference into the controller's own state, which can change while a sheet is open. A sheet's
// callback should hold a copy of the request it was opened for.
static_assert(same<decltype(&C::prompt), const std::optional<PromptRequest> &(C::*)() const>);
static_assert(same<decltype(&C::hostKey), const std::optional<HostKeyRequest> &(C::*)() const>);
static_assert(same<decltype(&C::dialog), const std::optional<DialogRequest> &(C::*)() const>);
// A public data member, not a getter: callers assign it directly. Turning it into a method breaks
// this line, since decltype can't name a non-static method this way.
static_assert(same<decltype(C::expectedOutput), std::optional<QString>>);
static_assert(same<decltype(&C::sawExpectedOutput), bool (C::*)() const>);
static_assert(same<decltype(&C::expectedOutputHit), const std::optional<QString> &(C::*)() const>);
static_assert(same<decltype(&C::outputTail), const QByteArray &(C::*)() const>);
static_assert(same<decltype(&C::promptedUser), const std::optional<QString> &(C::*)() const>);
static_assert(same<decltype(&C::userAborted), bool (C::*)() const>);
// The optional around the vector keeps "no answer" apart from an empty list of answers. The
// request travels back with the answer, which tells the controller which question is meant.
static_assert(same<decltype(&C::answerPrompt),
                   void (C::*)(const PromptRequest &, std::optional<std::vector<Secret>>, bool)>);
static_assert(same<decltype(&C::answerHostKey), void (C::*)(const HostKeyRequest &, HostKeyDecision)>);

// Views of a connection, the sheets and the command input.
static_assert(same<decltype(&SpecialMenuItem::tree), QList<SpecialMenuItem> (*)(const QList<SessionSpecial> &)>);
// Tests only that the call is possible with these three arguments, so a parameter type may change
// as long as these still convert to it. The return type is not checked.
static_assert(std::is_invocable_v<decltype(&fillSpecialsMenu), QMenu *, const QList<SpecialMenuItem> &,
                                  std::function<void(const SessionSpecial &)>>);
// Constructor checks are looser than the signature checks above: implicit conversions count, and
// so do further parameters that have defaults.
static_assert(std::is_constructible_v<TerminalScreen, TerminalController *, bool, QWidget *>);
static_assert(std::is_constructible_v<EventLogView, QStringList, QWidget *>);
static_assert(std::is_constructible_v<ChangeSettingsSheet, SettingsMap, Preferences *,
                                      std::function<void(const SettingsMap &)>, QWidget *>);
static_assert(std::is_constructible_v<CommandField, StringBinding, QWidget *>);
static_assert(std::is_constructible_v<CommandInput, StringBinding, bool, bool, QWidget *>);
// The callback's parameters are the last two of answerPrompt, so the opener only has to add the
// request.
static_assert(std::is_constructible_v<PromptSheet, PromptRequest, std::optional<QString>, bool,
                                      std::function<void(std::optional<std::vector<Secret>>, bool)>, QWidget *>);
static_assert(std::is_constructible_v<HostKeySheet, HostKeyRequest, std::function<void(HostKeyDecision)>, QWidget *>);
// Takes the text items and not the whole DialogRequest, so whoever opens the sheet must keep the
// request for the answer.
static_assert(std::is_constructible_v<SecurityDialogSheet, QList<DialogTextItem>, std::function<void(bool)>, QWidget *>);
static_assert(std::is_constructible_v<LogFileExistsSheet, QString, std::function<void(LogFileChoice)>, QWidget *>);

// Terminal options and the gate.
static_assert(same<decltype(&ZarvoTerminalOptions::colour), QColor (ZarvoTerminalOptions::*)(int) const>);
static_assert(same<decltype(&ZarvoTerminalOptions::colourString), QString (*)(const QColor &)>);
static_assert(same<decltype(&ZarvoTerminalOptions::slotLabels), QStringList (*)()>);
static_assert(same<decltype(&ZarvoTerminalOptions::codePages), const QList<CodePageTable> &(*)()>);
static_assert(same<decltype(&SecretGate::shared), SecretGate &(*)()>);
// Returns void and reports through the callback, so a caller can't read the outcome from the call
// itself.
static_assert(same<decltype(&SecretGate::unlock), void (SecretGate::*)(const QString &, std::function<void(bool)>)>);

} // namespace
} // namespace vendrel
