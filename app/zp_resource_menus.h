// SPDX-License-Identifier: MIT
// The View menu's Theme and Preview CSS submenus (and their copies in the editor's
// context menu) list the themes and style sheets of the notebook view's resource
// manager; choosing one applies it to that notebook, and each opens with the notebook's
// choice ticked. The support folder is watched, so a file the user adds is listed
// without a restart.
#pragma once

class GWTextViewMenu;
class ZPFolderViewController;

// Once, after `menus` has configured the window's menu bar.
void connectResourceMenus(GWTextViewMenu& menus, ZPFolderViewController& notebook);
