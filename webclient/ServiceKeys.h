/*
 * Gives the rest of the program shared names for configuration keys and values, so that their
 * spelling stands in one place, ServiceKeys.cpp. A new entry needs a declaration here and a
 * definition there. Both the pointers and their characters are const, so code that uses them can
 * only read them.
 */
#pragma once

#include "wharf_export.h"

// Keys of the configuration service's merged document: "service:" keys name service URLs
// (ConfigService::getServiceUrl), the others settings (ConfigService::getConfigValue).
namespace CSKey {
// Without extern, a const pointer here would be a separate constant in each including file and
// would need its initializer on the spot. A name declared here but misspelled in the definition
// still compiles, and shows only as a link error where it is used.
WHARF_EXPORT extern const char *const activity_upload;
WHARF_EXPORT extern const char *const anon_upload;
WHARF_EXPORT extern const char *const auth_user;
WHARF_EXPORT extern const char *const register_device;
WHARF_EXPORT extern const char *const device_token;
WHARF_EXPORT extern const char *const user_register;
WHARF_EXPORT extern const char *const user_prefs;
WHARF_EXPORT extern const char *const setting_sync;
WHARF_EXPORT extern const char *const setting_get;
WHARF_EXPORT extern const char *const user_update;
WHARF_EXPORT extern const char *const user_home_page;
WHARF_EXPORT extern const char *const golf_course_finder;
WHARF_EXPORT extern const char *const golf_course_issue;
WHARF_EXPORT extern const char *const course_index;
WHARF_EXPORT extern const char *const manifest_upload;
WHARF_EXPORT extern const char *const firmware;
WHARF_EXPORT extern const char *const ephemeris;
WHARF_EXPORT extern const char *const orvane_software;
WHARF_EXPORT extern const char *const orvane_error_info;
WHARF_EXPORT extern const char *const orvane_id;
WHARF_EXPORT extern const char *const auth_poll;
WHARF_EXPORT extern const char *const auth_redirect;
WHARF_EXPORT extern const char *const activity_details;
WHARF_EXPORT extern const char *const exporter_management;
WHARF_EXPORT extern const char *const dem;
WHARF_EXPORT extern const char *const minimum_orvane;
WHARF_EXPORT extern const char *const upload_request_limit_mb;
WHARF_EXPORT extern const char *const upload_file_truncation_mb;
WHARF_EXPORT extern const char *const use_new_workout_upload;
// The setting whose value is one of the CSValue strings below.
WHARF_EXPORT extern const char *const upload_setting;
WHARF_EXPORT extern const char *const orvane_config;
WHARF_EXPORT extern const char *const server_time_diff;
WHARF_EXPORT extern const char *const cfg_serv_test;
WHARF_EXPORT extern const char *const cfg_serv_preprod;
WHARF_EXPORT extern const char *const cfg_serv_prod;
WHARF_EXPORT extern const char *const cfg_serv_test_beta;
WHARF_EXPORT extern const char *const cfg_serv_preprod_beta;
WHARF_EXPORT extern const char *const cfg_serv_prod_beta;
WHARF_EXPORT extern const char *const cfg_serv_eval;
} // namespace CSKey

// Values of the setting CSKey::upload_setting: the activity-upload route.
namespace CSValue {
// These are plain char pointers, so == between two of them compares addresses; compare the text
// instead, for example by way of a QString.
WHARF_EXPORT extern const char *const use_brisen_for_all;
WHARF_EXPORT extern const char *const use_brisen_for_nonfile;
WHARF_EXPORT extern const char *const use_orvane_for_all;
} // namespace CSValue

// The configuration's object of support links (ConfigService::getSupportLinks).
WHARF_EXPORT extern const char *const support_links;
