'''python-dbusmock template: the XDG desktop portal's Settings interface
with one setting, org.freedesktop.appearance color-scheme (a uint32,
initially 0). Tests flip it with SetColorScheme(u), which also emits
SettingChanged as the real portal does.'''

import dbus

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Settings'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.scheme = dbus.UInt32(parameters.get('color-scheme', 0))
    mock.AddMethods(MAIN_IFACE, [
        # Read wraps the value in a second variant, as the portal's Read does.
        ('Read', 'ss', 'v',
         'if args[0] != "org.freedesktop.appearance" or args[1] != "color-scheme":\n'
         '    raise dbus.exceptions.DBusException("no such setting", '
         'name="org.freedesktop.portal.Error.NotFound")\n'
         'ret = dbus.UInt32(self.scheme, variant_level=1)'),
        ('SetColorScheme', 'u', '',
         'self.scheme = dbus.UInt32(args[0])\n'
         'self.EmitSignal("org.freedesktop.portal.Settings", "SettingChanged", "ssv", '
         '["org.freedesktop.appearance", "color-scheme", dbus.UInt32(args[0], variant_level=1)])'),
    ])
