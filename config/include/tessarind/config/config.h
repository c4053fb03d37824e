#pragma once

// Everything the executable has built in: identity, page policy, updater
// settings, window icon, embedded page files and the permission grant.
#include "tessarind/config/application_context.h"
#include "tessarind/config/embedded_web_files.h"
#include "tessarind/config/permissions.h"
#include "tessarind/config/semver.h"
