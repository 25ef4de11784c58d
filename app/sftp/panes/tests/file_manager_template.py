'''python-dbusmock template: a file manager's org.freedesktop.FileManager1
interface. ShowItems, ShowFolders and ShowItemProperties record their
arguments; Shown() returns the ShowItems calls so far as JSON
([[uris, startup id], ...]). With the parameter {"fail": true} ShowItems
answers with an error, as a file manager that cannot show the item does.'''

import json

import dbus

BUS_NAME = 'org.freedesktop.FileManager1'
MAIN_OBJ = '/org/freedesktop/FileManager1'
MAIN_IFACE = 'org.freedesktop.FileManager1'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.shown = []
    mock.fail = bool(parameters.get('fail', False))
    mock.json = json
    mock.AddMethods(MAIN_IFACE, [
        ('ShowItems', 'ass', '',
         'self.shown.append([[str(u) for u in args[0]], str(args[1])])\n'
         'if self.fail:\n'
         '    raise dbus.exceptions.DBusException("cannot show", '
         'name="org.freedesktop.DBus.Error.Failed")'),
        ('ShowFolders', 'ass', '', ''),
        ('ShowItemProperties', 'ass', '', ''),
        ('Shown', '', 's', 'ret = self.json.dumps(self.shown)'),
    ])
