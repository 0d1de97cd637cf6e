#pragma once
// The core's log sites: the client library's logger with the tag "C".

#include "caldrix/client/platform/Log.h"

#define CX_LOG(level, ...) ::Caldrix::Client::cx_log_write((level), __FILE__, __LINE__, "C", __VA_ARGS__)
#define CX_LOG_TRACE(...) CX_LOG(0, __VA_ARGS__)
#define CX_LOG_DEBUG(...) CX_LOG(1, __VA_ARGS__)
#define CX_LOG_INFO(...) CX_LOG(2, __VA_ARGS__)
#define CX_LOG_WARN(...) CX_LOG(3, __VA_ARGS__)
#define CX_LOG_ERROR(...) CX_LOG(4, __VA_ARGS__)
#define CX_LOG_FATAL(...) CX_LOG(5, __VA_ARGS__)
