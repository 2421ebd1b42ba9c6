// SPDX-License-Identifier: MIT
// The English texts of the string-table keys the notebook window looks up (its "GUI"
// table and its own menu items): no key may reach the screen as it is. Menu keys whose
// last part is already the English title ("menu.item.Bold") read as that part.
#pragma once

#include <QString>

#include <string_view>

QString interfaceString(std::string_view key);
