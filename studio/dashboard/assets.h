// The dashboard's files, compiled in from studio/dashboard/assets/.
#pragma once

namespace studio {
extern const char* const kIndexHtml;
extern const char* const kDashboardJs;
extern const char* const kDashboardCss;
}  // namespace studio
