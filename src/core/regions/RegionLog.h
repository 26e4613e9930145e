#pragma once

#include <QLoggingCategory>

// Progress lines of the region routines; shown with QT_LOGGING_RULES="vkd.regions.debug=true".
Q_DECLARE_LOGGING_CATEGORY(regionsLog)
