/*
 * Defines the log category; debug lines stay off unless logging rules enable them.
 */
#include "RegionLog.h"

Q_LOGGING_CATEGORY(regionsLog, "vkd.regions", QtInfoMsg)
