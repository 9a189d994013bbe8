/*
 * Defines the strings behind the names declared in ServiceKeys.h: lookup keys, the values of one
 * setting, and the support links' key. The include matters: a namespace-level const is local to
 * its file by default, and the header's extern declarations are what make these visible to other
 * files.
 */
#include "ServiceKeys.h"

namespace CSKey {
const char *const activity_upload = "service:activity_upload";
const char *const anon_upload = "service:anon_file_upload";
const char *const auth_user = "service:auth_user";
const char *const register_device = "service:register_device";
const char *const device_token = "service:device_token";
const char *const user_register = "service:user_register";
const char *const user_prefs = "service:user_prefs";
const char *const setting_sync = "service:setting_sync";
const char *const setting_get = "service:setting_get";
const char *const user_update = "service:user_update";
const char *const user_home_page = "service:user_home_page";
const char *const golf_course_finder = "service:golf_course_finder";
const char *const golf_course_issue = "service:golf_course_issue";
// The text is not always the constant's name with a prefix: this one reads
// "service:golf_course_index", and dem reads "service:legacy_dem". Search for both forms when
// tracing a key.
const char *const course_index = "service:golf_course_index";
const char *const manifest_upload = "service:manifest_upload";
const char *const firmware = "service:firmware";
const char *const ephemeris = "service:ephemeris";
const char *const orvane_software = "service:orvane_software";
const char *const orvane_error_info = "service:orvane_error_info";
const char *const orvane_id = "service:orvane_legacy_id";
const char *const auth_poll = "service:orvane_legacy_auth_poll";
const char *const auth_redirect = "service:orvane_legacy_auth_redirect";
const char *const activity_details = "service:activity_details";
const char *const exporter_management = "service:exporter_management";
const char *const dem = "service:legacy_dem";
// From here to the end of the namespace the keys carry no "service:" prefix.
const char *const minimum_orvane = "orvane_minimum";
const char *const upload_request_limit_mb = "upload_request_limit_mb";
const char *const upload_file_truncation_mb = "upload_file_truncation_mb";
const char *const use_new_workout_upload = "use_new_workout_upload";
// Easily mixed up with activity_upload: that one is "service:activity_upload", this one
// "orvane_activity_upload".
const char *const upload_setting = "orvane_activity_upload";
const char *const orvane_config = "orvane_config";
const char *const server_time_diff = "server_time_diff";
const char *const cfg_serv_test = "config_service_test";
const char *const cfg_serv_preprod = "config_service_preprod";
const char *const cfg_serv_prod = "config_service_prod";
const char *const cfg_serv_test_beta = "config_service_test_beta";
const char *const cfg_serv_preprod_beta = "config_service_preprod_beta";
const char *const cfg_serv_prod_beta = "config_service_prod_beta";
// Unlike test, preprod and prod, eval has no _beta partner.
const char *const cfg_serv_eval = "config_service_eval";
} // namespace CSKey

namespace CSValue {
// This text is also the beginning of the next value, so a value must be compared whole: a prefix
// test would take "use_activity_upload_url_orvane_file_conv" for this one.
const char *const use_brisen_for_all = "use_activity_upload_url";
const char *const use_brisen_for_nonfile = "use_activity_upload_url_orvane_file_conv";
const char *const use_orvane_for_all = "orvane_sas_file_conv";
} // namespace CSValue

const char *const support_links = "info:support_links";
