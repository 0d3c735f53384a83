// The named-zone table and its optional hash index.
#include "calc/date_zones.h"

#include <string.h>

#include "calc/calc_var.h"
#include "containers/hash.h"
#include "mem/pool_svc.h"
#include "util/hashfold.h"
#include "util/str.h"

// Resolves a zone name, in any letter case, to its fixed offset text. The constant array is the
// sole source of answers. A lookup either walks it from the top or goes through a hash index whose
// nodes point back into it, and the shared global_time_zone_info record decides which: the index
// is used only while its state is 1 and its table is set. Building sets that state last and
// tearing down clears it first, so a half-made index is not consulted and a failed build leaves
// lookups scanning. Both routes compare text with the same helper, and both index building and
// index lookup take their fold from one function, which keeps the two in step.
static_assert(sizeof(zvtime_zone_node) == 40, "one 40-byte node per zone");

extern "C" {

// In groups of one offset; the order within a group is the lookup order of
// the scan (irrelevant to its answer, names being unique without case).
const zvtime_zone_entry global_time_zone[ZVTIME_ZONE_COUNT] = {
    // -12:00 (1)
    {"Etc/GMT+12", "-12:00"},
    // -11:00 (6)
    {"US/Samoa", "-11:00"},
    {"Pacific/Midway", "-11:00"},
    {"Pacific/Niue", "-11:00"},
    {"Pacific/Pago_Pago", "-11:00"},
    {"Pacific/Samoa", "-11:00"},
    {"Etc/GMT+11", "-11:00"},
    // -10:00 (7)
    {"US/Hawaii", "-10:00"},
    {"Pacific/Honolulu", "-10:00"},
    {"Pacific/Johnston", "-10:00"},
    {"Pacific/Rarotonga", "-10:00"},
    {"Pacific/Tahiti", "-10:00"},
    {"Etc/GMT+10", "-10:00"},
    {"HST", "-10:00"},
    // -09:30 (1)
    {"Pacific/Marquesas", "-09:30"},
    // -09:00 (5)
    {"America/Adak", "-09:00"},
    {"America/Atka", "-09:00"},
    {"US/Aleutian", "-09:00"},
    {"Pacific/Gambier", "-09:00"},
    {"Etc/GMT+9", "-09:00"},
    // -08:00 (7)
    {"America/Anchorage", "-08:00"},
    {"America/Juneau", "-08:00"},
    {"America/Nome", "-08:00"},
    {"America/Yakutat", "-08:00"},
    {"US/Alaska", "-08:00"},
    {"Pacific/Pitcairn", "-08:00"},
    {"Etc/GMT+8", "-08:00"},
    // -07:00 (18)
    {"America/Dawson", "-07:00"},
    {"America/Dawson_Creek", "-07:00"},
    {"America/Ensenada", "-07:00"},
    {"America/Hermosillo", "-07:00"},
    {"America/Los_Angeles", "-07:00"},
    {"America/Phoenix", "-07:00"},
    {"America/Tijuana", "-07:00"},
    {"America/Vancouver", "-07:00"},
    {"America/Whitehorse", "-07:00"},
    {"Canada/Pacific", "-07:00"},
    {"Canada/Yukon", "-07:00"},
    {"Mexico/BajaNorte", "-07:00"},
    {"US/Arizona", "-07:00"},
    {"US/Pacific", "-07:00"},
    {"US/Pacific-New", "-07:00"},
    {"Etc/GMT+7", "-07:00"},
    {"MST", "-07:00"},
    {"PST8PDT", "-07:00"},
    // -06:00 (28)
    {"America/Belize", "-06:00"},
    {"America/Boise", "-06:00"},
    {"America/Cambridge_Bay", "-06:00"},
    {"America/Chihuahua", "-06:00"},
    {"America/Costa_Rica", "-06:00"},
    {"America/Denver", "-06:00"},
    {"America/Edmonton", "-06:00"},
    {"America/El_Salvador", "-06:00"},
    {"America/Guatemala", "-06:00"},
    {"America/Inuvik", "-06:00"},
    {"America/Managua", "-06:00"},
    {"America/Mazatlan", "-06:00"},
    {"America/Regina", "-06:00"},
    {"America/Shiprock", "-06:00"},
    {"America/Swift_Current", "-06:00"},
    {"America/Tegucigalpa", "-06:00"},
    {"America/Yellowknife", "-06:00"},
    {"Canada/East-Saskatchewan", "-06:00"},
    {"Canada/Mountain", "-06:00"},
    {"Canada/Saskatchewan", "-06:00"},
    {"Chile/EasterIsland", "-06:00"},
    {"Mexico/BajaSur", "-06:00"},
    {"US/Mountain", "-06:00"},
    {"Pacific/Easter", "-06:00"},
    {"Pacific/Galapagos", "-06:00"},
    {"Etc/GMT+6", "-06:00"},
    {"MST7MDT", "-06:00"},
    {"Navajo", "-06:00"},
    // -05:00 (28)
    {"America/Bogota", "-05:00"},
    {"America/Cancun", "-05:00"},
    {"America/Cayman", "-05:00"},
    {"America/Chicago", "-05:00"},
    {"America/Coral_Harbour", "-05:00"},
    {"America/Guayaquil", "-05:00"},
    {"America/Indiana/Knox", "-05:00"},
    {"America/Jamaica", "-05:00"},
    {"America/Knox_IN", "-05:00"},
    {"America/Lima", "-05:00"},
    {"America/Menominee", "-05:00"},
    {"America/Merida", "-05:00"},
    {"America/Mexico_City", "-05:00"},
    {"America/Monterrey", "-05:00"},
    {"America/North_Dakota/Center", "-05:00"},
    {"America/Panama", "-05:00"},
    {"America/Port-au-Prince", "-05:00"},
    {"America/Rainy_River", "-05:00"},
    {"America/Rankin_Inlet", "-05:00"},
    {"America/Winnipeg", "-05:00"},
    {"Canada/Central", "-05:00"},
    {"Mexico/General", "-05:00"},
    {"US/Central", "-05:00"},
    {"US/Indiana-Starke", "-05:00"},
    {"CST6CDT", "-05:00"},
    {"EST", "-05:00"},
    {"Etc/GMT+5", "-05:00"},
    {"Jamaica", "-05:00"},
    // -04:30 (1)
    {"America/Caracas", "-04:30"},
    // -04:00 (61)
    {"America/Anguilla", "-04:00"},
    {"America/Antigua", "-04:00"},
    {"America/Aruba", "-04:00"},
    {"America/Asuncion", "-04:00"},
    {"America/Barbados", "-04:00"},
    {"America/Boa_Vista", "-04:00"},
    {"America/Campo_Grande", "-04:00"},
    {"America/Cuiaba", "-04:00"},
    {"America/Curacao", "-04:00"},
    {"America/Detroit", "-04:00"},
    {"America/Dominica", "-04:00"},
    {"America/Eirunepe", "-04:00"},
    {"America/Fort_Wayne", "-04:00"},
    {"America/Grand_Turk", "-04:00"},
    {"America/Grenada", "-04:00"},
    {"America/Guadeloupe", "-04:00"},
    {"America/Guyana", "-04:00"},
    {"America/Havana", "-04:00"},
    {"America/Indiana/Indianapolis", "-04:00"},
    {"America/Indiana/Marengo", "-04:00"},
    {"America/Indiana/Vevay", "-04:00"},
    {"America/Indianapolis", "-04:00"},
    {"America/Iqaluit", "-04:00"},
    {"America/Kentucky/Louisville", "-04:00"},
    {"America/Kentucky/Monticello", "-04:00"},
    {"America/La_Paz", "-04:00"},
    {"America/Louisville", "-04:00"},
    {"America/Manaus", "-04:00"},
    {"America/Martinique", "-04:00"},
    {"America/Montreal", "-04:00"},
    {"America/Montserrat", "-04:00"},
    {"America/Nassau", "-04:00"},
    {"America/New_York", "-04:00"},
    {"America/Nipigon", "-04:00"},
    {"America/Pangnirtung", "-04:00"},
    {"America/Port_of_Spain", "-04:00"},
    {"America/Porto_Acre", "-04:00"},
    {"America/Porto_Velho", "-04:00"},
    {"America/Puerto_Rico", "-04:00"},
    {"America/Rio_Branco", "-04:00"},
    {"America/Santiago", "-04:00"},
    {"America/Santo_Domingo", "-04:00"},
    {"America/St_Kitts", "-04:00"},
    {"America/St_Lucia", "-04:00"},
    {"America/St_Thomas", "-04:00"},
    {"America/St_Vincent", "-04:00"},
    {"America/Thunder_Bay", "-04:00"},
    {"America/Toronto", "-04:00"},
    {"America/Tortola", "-04:00"},
    {"America/Virgin", "-04:00"},
    {"Brazil/Acre", "-04:00"},
    {"Brazil/West", "-04:00"},
    {"Canada/Eastern", "-04:00"},
    {"Chile/Continental", "-04:00"},
    {"US/East-Indiana", "-04:00"},
    {"US/Eastern", "-04:00"},
    {"US/Michigan", "-04:00"},
    {"Antarctica/Palmer", "-04:00"},
    {"Cuba", "-04:00"},
    {"EST5EDT", "-04:00"},
    {"Etc/GMT+4", "-04:00"},
    // -03:00 (37)
    {"America/Araguaina", "-03:00"},
    {"America/Argentina/Buenos_Aires", "-03:00"},
    {"America/Argentina/Catamarca", "-03:00"},
    {"America/Argentina/ComodRivadavia", "-03:00"},
    {"America/Argentina/Cordoba", "-03:00"},
    {"America/Argentina/Jujuy", "-03:00"},
    {"America/Argentina/La_Rioja", "-03:00"},
    {"America/Argentina/Mendoza", "-03:00"},
    {"America/Argentina/Rio_Gallegos", "-03:00"},
    {"America/Argentina/San_Juan", "-03:00"},
    {"America/Argentina/Tucuman", "-03:00"},
    {"America/Argentina/Ushuaia", "-03:00"},
    {"America/Bahia", "-03:00"},
    {"America/Belem", "-03:00"},
    {"America/Buenos_Aires", "-03:00"},
    {"America/Catamarca", "-03:00"},
    {"America/Cayenne", "-03:00"},
    {"America/Cordoba", "-03:00"},
    {"America/Fortaleza", "-03:00"},
    {"America/Glace_Bay", "-03:00"},
    {"America/Goose_Bay", "-03:00"},
    {"America/Halifax", "-03:00"},
    {"America/Jujuy", "-03:00"},
    {"America/Maceio", "-03:00"},
    {"America/Mendoza", "-03:00"},
    {"America/Montevideo", "-03:00"},
    {"America/Paramaribo", "-03:00"},
    {"America/Recife", "-03:00"},
    {"America/Rosario", "-03:00"},
    {"America/Sao_Paulo", "-03:00"},
    {"America/Thule", "-03:00"},
    {"Brazil/East", "-03:00"},
    {"Canada/Atlantic", "-03:00"},
    {"Antarctica/Rothera", "-03:00"},
    {"Atlantic/Bermuda", "-03:00"},
    {"Atlantic/Stanley", "-03:00"},
    {"Etc/GMT+3", "-03:00"},
    // -02:30 (2)
    {"America/St_Johns", "-02:30"},
    {"Canada/Newfoundland", "-02:30"},
    // -02:00 (6)
    {"America/Godthab", "-02:00"},
    {"America/Miquelon", "-02:00"},
    {"America/Noronha", "-02:00"},
    {"Brazil/DeNoronha", "-02:00"},
    {"Atlantic/South_Georgia", "-02:00"},
    {"Etc/GMT+2", "-02:00"},
    // -01:00 (2)
    {"Atlantic/Cape_Verde", "-01:00"},
    {"Etc/GMT+1", "-01:00"},
    // +00:00 (40)
    {"Africa/Abidjan", "+00:00"},
    {"Africa/Accra", "+00:00"},
    {"Africa/Bamako", "+00:00"},
    {"Africa/Banjul", "+00:00"},
    {"Africa/Bissau", "+00:00"},
    {"Africa/Conakry", "+00:00"},
    {"Africa/Dakar", "+00:00"},
    {"Africa/El_Aaiun", "+00:00"},
    {"Africa/Freetown", "+00:00"},
    {"Africa/Lome", "+00:00"},
    {"Africa/Monrovia", "+00:00"},
    {"Africa/Nouakchott", "+00:00"},
    {"Africa/Ouagadougou", "+00:00"},
    {"Africa/Sao_Tome", "+00:00"},
    {"Africa/Timbuktu", "+00:00"},
    {"America/Danmarkshavn", "+00:00"},
    {"America/Scoresbysund", "+00:00"},
    {"Atlantic/Azores", "+00:00"},
    {"Atlantic/Reykjavik", "+00:00"},
    {"Atlantic/St_Helena", "+00:00"},
    {"Etc/GMT", "+00:00"},
    {"Etc/GMT+0", "+00:00"},
    {"Etc/GMT-0", "+00:00"},
    {"Etc/GMT0", "+00:00"},
    {"Etc/Greenwich", "+00:00"},
    {"Etc/UCT", "+00:00"},
    {"Etc/Universal", "+00:00"},
    {"Etc/UTC", "+00:00"},
    {"Etc/Zulu", "+00:00"},
    {"Factory GB", "+00:00"},
    {"GB-Eire GMT", "+00:00"},
    {"GMT+0", "+00:00"},
    {"GMT-0", "+00:00"},
    {"GMT0", "+00:00"},
    {"Greenwich", "+00:00"},
    {"Iceland", "+00:00"},
    {"UCT", "+00:00"},
    {"Universal", "+00:00"},
    {"UTC", "+00:00"},
    {"Zulu", "+00:00"},
    // +01:00 (26)
    {"Africa/Algiers", "+01:00"},
    {"Africa/Bangui", "+01:00"},
    {"Africa/Brazzaville", "+01:00"},
    {"Africa/Casablanca", "+01:00"},
    {"Africa/Douala", "+01:00"},
    {"Africa/Kinshasa", "+01:00"},
    {"Africa/Lagos", "+01:00"},
    {"Africa/Libreville", "+01:00"},
    {"Africa/Luanda", "+01:00"},
    {"Africa/Malabo", "+01:00"},
    {"Africa/Ndjamena", "+01:00"},
    {"Africa/Niamey", "+01:00"},
    {"Africa/Porto-Novo", "+01:00"},
    {"Africa/Tunis", "+01:00"},
    {"Africa/Windhoek", "+01:00"},
    {"Atlantic/Canary", "+01:00"},
    {"Atlantic/Faeroe", "+01:00"},
    {"Atlantic/Madeira", "+01:00"},
    {"Europe/Belfast", "+01:00"},
    {"Europe/Dublin", "+01:00"},
    {"Europe/Lisbon", "+01:00"},
    {"Europe/London", "+01:00"},
    {"Eire", "+01:00"},
    {"Etc/GMT-1", "+01:00"},
    {"Portugal", "+01:00"},
    {"WET", "+01:00"},
    // +02:00 (52)
    {"Africa/Blantyre", "+02:00"},
    {"Africa/Bujumbura", "+02:00"},
    {"Africa/Cairo", "+02:00"},
    {"Africa/Ceuta", "+02:00"},
    {"Africa/Gaborone", "+02:00"},
    {"Africa/Harare", "+02:00"},
    {"Africa/Johannesburg", "+02:00"},
    {"Africa/Kigali", "+02:00"},
    {"Africa/Lubumbashi", "+02:00"},
    {"Africa/Lusaka", "+02:00"},
    {"Africa/Maputo", "+02:00"},
    {"Africa/Maseru", "+02:00"},
    {"Africa/Mbabane", "+02:00"},
    {"Africa/Tripoli", "+02:00"},
    {"Arctic/Longyearbyen", "+02:00"},
    {"Asia/Gaza", "+02:00"},
    {"Atlantic/Jan_Mayen", "+02:00"},
    {"Europe/Amsterdam", "+02:00"},
    {"Europe/Andorra", "+02:00"},
    {"Europe/Belgrade", "+02:00"},
    {"Europe/Berlin", "+02:00"},
    {"Europe/Bratislava", "+02:00"},
    {"Europe/Brussels", "+02:00"},
    {"Europe/Budapest", "+02:00"},
    {"Europe/Copenhagen", "+02:00"},
    {"Europe/Gibraltar", "+02:00"},
    {"Europe/Ljubljana", "+02:00"},
    {"Europe/Luxembourg", "+02:00"},
    {"Europe/Madrid", "+02:00"},
    {"Europe/Malta", "+02:00"},
    {"Europe/Monaco", "+02:00"},
    {"Europe/Oslo", "+02:00"},
    {"Europe/Paris", "+02:00"},
    {"Europe/Prague", "+02:00"},
    {"Europe/Rome", "+02:00"},
    {"Europe/San_Marino", "+02:00"},
    {"Europe/Sarajevo", "+02:00"},
    {"Europe/Skopje", "+02:00"},
    {"Europe/Stockholm", "+02:00"},
    {"Europe/Tirane", "+02:00"},
    {"Europe/Vaduz", "+02:00"},
    {"Europe/Vatican", "+02:00"},
    {"Europe/Vienna", "+02:00"},
    {"Europe/Warsaw", "+02:00"},
    {"Europe/Zagreb", "+02:00"},
    {"Europe/Zurich", "+02:00"},
    {"CET", "+02:00"},
    {"Egypt", "+02:00"},
    {"Etc/GMT-2", "+02:00"},
    {"Libya", "+02:00"},
    {"MET", "+02:00"},
    {"Poland", "+02:00"},
    // +03:00 (47)
    {"Africa/Addis_Ababa", "+03:00"},
    {"Africa/Asmera", "+03:00"},
    {"Africa/Dar_es_Salaam", "+03:00"},
    {"Africa/Djibouti", "+03:00"},
    {"Africa/Kampala", "+03:00"},
    {"Africa/Khartoum", "+03:00"},
    {"Africa/Mogadishu", "+03:00"},
    {"Africa/Nairobi", "+03:00"},
    {"Antarctica/Syowa", "+03:00"},
    {"Asia/Aden", "+03:00"},
    {"Asia/Amman", "+03:00"},
    {"Asia/Baghdad", "+03:00"},
    {"Asia/Bahrain", "+03:00"},
    {"Asia/Beirut", "+03:00"},
    {"Asia/Damascus", "+03:00"},
    {"Asia/Istanbul", "+03:00"},
    {"Asia/Jerusalem", "+03:00"},
    {"Asia/Kuwait", "+03:00"},
    {"Asia/Nicosia", "+03:00"},
    {"Asia/Qatar", "+03:00"},
    {"Asia/Riyadh", "+03:00"},
    {"Asia/Tel_Aviv", "+03:00"},
    {"Indian/Antananarivo", "+03:00"},
    {"Indian/Comoro", "+03:00"},
    {"Indian/Mayotte", "+03:00"},
    {"Europe/Athens", "+03:00"},
    {"Europe/Bucharest", "+03:00"},
    {"Europe/Chisinau", "+03:00"},
    {"Europe/Helsinki", "+03:00"},
    {"Europe/Istanbul", "+03:00"},
    {"Europe/Kaliningrad", "+03:00"},
    {"Europe/Kiev", "+03:00"},
    {"Europe/Mariehamn", "+03:00"},
    {"Europe/Minsk", "+03:00"},
    {"Europe/Nicosia", "+03:00"},
    {"Europe/Riga", "+03:00"},
    {"Europe/Simferopol", "+03:00"},
    {"Europe/Sofia", "+03:00"},
    {"Europe/Tallinn", "+03:00"},
    {"Europe/Tiraspol", "+03:00"},
    {"Europe/Uzhgorod", "+03:00"},
    {"Europe/Vilnius", "+03:00"},
    {"Europe/Zaporozhye", "+03:00"},
    {"EET", "+03:00"},
    {"Etc/GMT-3", "+03:00"},
    {"Israel", "+03:00"},
    {"Turkey", "+03:00"},
    // +04:00 (11)
    {"Asia/Dubai", "+04:00"},
    {"Asia/Muscat", "+04:00"},
    {"Asia/Tbilisi", "+04:00"},
    {"Asia/Yerevan", "+04:00"},
    {"Indian/Mahe", "+04:00"},
    {"Indian/Mauritius", "+04:00"},
    {"Indian/Reunion", "+04:00"},
    {"Europe/Moscow", "+04:00"},
    {"Europe/Samara", "+04:00"},
    {"Etc/GMT-4", "+04:00"},
    {"W-SU", "+04:00"},
    // +04:30 (3)
    {"Asia/Kabul", "+04:30"},
    {"Asia/Tehran", "+04:30"},
    {"Iran", "+04:30"},
    // +05:00 (14)
    {"Antarctica/Mawson", "+05:00"},
    {"Asia/Aqtau", "+05:00"},
    {"Asia/Aqtobe", "+05:00"},
    {"Asia/Ashgabat", "+05:00"},
    {"Asia/Ashkhabad", "+05:00"},
    {"Asia/Baku", "+05:00"},
    {"Asia/Dushanbe", "+05:00"},
    {"Asia/Karachi", "+05:00"},
    {"Asia/Oral", "+05:00"},
    {"Asia/Samarkand", "+05:00"},
    {"Asia/Tashkent", "+05:00"},
    {"Indian/Kerguelen", "+05:00"},
    {"Indian/Maldives", "+05:00"},
    {"Etc/GMT-5", "+05:00"},
    // +05:30 (2)
    {"Asia/Calcutta", "+05:30"},
    {"Asia/Colombo", "+05:30"},
    // +05:45 (1)
    {"Asia/Katmandu", "+05:45"},
    // +06:00 (11)
    {"Antarctica/Vostok", "+06:00"},
    {"Asia/Almaty", "+06:00"},
    {"Asia/Bishkek", "+06:00"},
    {"Asia/Dacca", "+06:00"},
    {"Asia/Dhaka", "+06:00"},
    {"Asia/Qyzylorda", "+06:00"},
    {"Asia/Thimbu", "+06:00"},
    {"Asia/Thimphu", "+06:00"},
    {"Asia/Yekaterinburg", "+06:00"},
    {"Indian/Chagos", "+06:00"},
    {"Etc/GMT-6", "+06:00"},
    // +06:30 (2)
    {"Asia/Rangoon", "+06:30"},
    {"Indian/Cocos", "+06:30"},
    // +07:00 (12)
    {"Antarctica/Davis", "+07:00"},
    {"Asia/Bangkok", "+07:00"},
    {"Asia/Hovd", "+07:00"},
    {"Asia/Jakarta", "+07:00"},
    {"Asia/Novosibirsk", "+07:00"},
    {"Asia/Omsk", "+07:00"},
    {"Asia/Phnom_Penh", "+07:00"},
    {"Asia/Pontianak", "+07:00"},
    {"Asia/Saigon", "+07:00"},
    {"Asia/Vientiane", "+07:00"},
    {"Indian/Christmas", "+07:00"},
    {"Etc/GMT-7", "+07:00"},
    // +08:00 (29)
    {"Antarctica/Casey", "+08:00"},
    {"Asia/Brunei", "+08:00"},
    {"Asia/Choibalsan", "+08:00"},
    {"Asia/Chongqing", "+08:00"},
    {"Asia/Chungking", "+08:00"},
    {"Asia/Harbin", "+08:00"},
    {"Asia/Hong_Kong", "+08:00"},
    {"Asia/Kashgar", "+08:00"},
    {"Asia/Krasnoyarsk", "+08:00"},
    {"Asia/Kuala_Lumpur", "+08:00"},
    {"Asia/Kuching", "+08:00"},
    {"Asia/Macao", "+08:00"},
    {"Asia/Macau", "+08:00"},
    {"Asia/Makassar", "+08:00"},
    {"Asia/Manila", "+08:00"},
    {"Asia/Shanghai", "+08:00"},
    {"Asia/Singapore", "+08:00"},
    {"Asia/Taipei", "+08:00"},
    {"Asia/Ujung_Pandang", "+08:00"},
    {"Asia/Ulaanbaatar", "+08:00"},
    {"Asia/Ulan_Bator", "+08:00"},
    {"Asia/Urumqi", "+08:00"},
    {"Australia/Perth", "+08:00"},
    {"Australia/West", "+08:00"},
    {"Etc/GMT-8", "+08:00"},
    {"Hongkong", "+08:00"},
    {"PRC", "+08:00"},
    {"ROC", "+08:00"},
    {"Singapore", "+08:00"},
    // +09:00 (10)
    {"Asia/Dili", "+09:00"},
    {"Asia/Irkutsk", "+09:00"},
    {"Asia/Jayapura", "+09:00"},
    {"Asia/Pyongyang", "+09:00"},
    {"Asia/Seoul", "+09:00"},
    {"Asia/Tokyo", "+09:00"},
    {"Pacific/Palau", "+09:00"},
    {"Etc/GMT-9", "+09:00"},
    {"Japan", "+09:00"},
    {"ROK", "+09:00"},
    // +09:30 (6)
    {"Australia/Adelaide", "+09:30"},
    {"Australia/Broken_Hill", "+09:30"},
    {"Australia/Darwin", "+09:30"},
    {"Australia/North", "+09:30"},
    {"Australia/South", "+09:30"},
    {"Australia/Yancowinna", "+09:30"},
    // +10:00 (20)
    {"Antarctica/DumontDUrville", "+10:00"},
    {"Asia/Yakutsk", "+10:00"},
    {"Australia/ACT", "+10:00"},
    {"Australia/Brisbane", "+10:00"},
    {"Australia/Canberra", "+10:00"},
    {"Australia/Currie", "+10:00"},
    {"Australia/Hobart", "+10:00"},
    {"Australia/Lindeman", "+10:00"},
    {"Australia/Melbourne", "+10:00"},
    {"Australia/NSW", "+10:00"},
    {"Australia/Queensland", "+10:00"},
    {"Australia/Sydney", "+10:00"},
    {"Australia/Tasmania", "+10:00"},
    {"Australia/Victoria", "+10:00"},
    {"Pacific/Guam", "+10:00"},
    {"Pacific/Port_Moresby", "+10:00"},
    {"Pacific/Saipan", "+10:00"},
    {"Pacific/Truk", "+10:00"},
    {"Pacific/Yap", "+10:00"},
    {"Etc/GMT-10", "+10:00"},
    // +10:30 (2)
    {"Australia/LHI", "+10:30"},
    {"Australia/Lord_Howe", "+10:30"},
    // +11:00 (8)
    {"Asia/Sakhalin", "+11:00"},
    {"Asia/Vladivostok", "+11:00"},
    {"Pacific/Efate", "+11:00"},
    {"Pacific/Guadalcanal", "+11:00"},
    {"Pacific/Kosrae", "+11:00"},
    {"Pacific/Noumea", "+11:00"},
    {"Pacific/Ponape", "+11:00"},
    {"Etc/GMT-11", "+11:00"},
    // +11:30 (1)
    {"Pacific/Norfolk", "+11:30"},
    // +12:00 (17)
    {"Antarctica/McMurdo", "+12:00"},
    {"Antarctica/South_Pole", "+12:00"},
    {"Asia/Anadyr", "+12:00"},
    {"Asia/Kamchatka", "+12:00"},
    {"Asia/Magadan", "+12:00"},
    {"Pacific/Auckland", "+12:00"},
    {"Pacific/Fiji", "+12:00"},
    {"Pacific/Funafuti", "+12:00"},
    {"Pacific/Kwajalein", "+12:00"},
    {"Pacific/Majuro", "+12:00"},
    {"Pacific/Nauru", "+12:00"},
    {"Pacific/Tarawa", "+12:00"},
    {"Pacific/Wake", "+12:00"},
    {"Pacific/Wallis", "+12:00"},
    {"Etc/GMT-12", "+12:00"},
    {"Kwajalein", "+12:00"},
    {"NZ", "+12:00"},
    // +12:45 (2)
    {"Pacific/Chatham", "+12:45"},
    {"NZ-CHAT", "+12:45"},
    // +13:00 (4)
    {"Pacific/Apia", "+13:00"},
    {"Pacific/Enderbury", "+13:00"},
    {"Pacific/Tongatapu", "+13:00"},
    {"Etc/GMT-13", "+13:00"},
    // +14:00 (3)
    {"Pacific/Fakaofo", "+14:00"},
    {"Pacific/Kiritimati", "+14:00"},
    {"Etc/GMT-14", "+14:00"},
};

// Starts zeroed, so lookups scan until an index is built. Nodes hang on two structures at once:
// the head/tail list, which owns them for freeing, and the cell chains of the table, which serve
// lookups. The fields are plain, with no lock or atomic access here, so building and freeing must
// not overlap with a lookup.
zvtime_zone_info global_time_zone_info = {0, 0, nullptr, nullptr, nullptr};

} // extern "C"

namespace {

// Six characters plus the terminator, as in "+08:00". The copy in zvtime_time_zone_is_valid relies
// on each offset text in the table having exactly this length; a longer one would reach the caller
// without its terminator.
constexpr uint32_t kOffsetBytes = 7;

// The name's length when it is shorter than the lookup limit, else -1;
// never reads past the limit.
int32_t name_len(const char* name)
{
    // The bounded length stops the read after ZVTIME_ZONE_LOOKUP_MAX (136) bytes, so a long or
    // unterminated text is not followed further.
    const size_t n = strnlen(name, ZVTIME_ZONE_LOOKUP_MAX);
    // A result equal to the limit means no terminator was seen in the first 136 bytes. A name of
    // 135 characters still passes and, with its terminator, exactly fills the buffer used for
    // folding; 136 characters give -1.
    return n < ZVTIME_ZONE_LOOKUP_MAX ? static_cast<int32_t>(n) : -1;
}

// The upper-cased copy of name (len bytes, len < ZVTIME_ZONE_LOOKUP_MAX)
// and its fold.
uint32_t upper_fold(const char* name, uint32_t len, char* upper)
{
    // The work is done on a copy because the upper-casing writes in place, while the name belongs
    // to the caller or to the constant table. The buffer must have room for len + 1 bytes.
    memcpy(upper, name, len);
    // Only len bytes were copied, so the terminator has to be added before zv_strupr, which is
    // given no length.
    upper[len] = '\0';
    // Folding the upper-cased form makes "asia/tokyo" and "Asia/Tokyo" share one fold. Without
    // this step the index would miss spellings that the scan accepts.
    zv_strupr(upper);
    // The fold covers the len characters and not the terminator. Stored nodes and queries both
    // come through here, so a change to the hashing applies to both sides together; it must not be
    // changed for one of them alone.
    return utl_hash_get_bkdr_fold(upper, len);
}

// The one text comparison behind both lookup routes. Keeping it shared is what makes the indexed
// answer and the scanned answer agree on which spellings count as equal.
bool same_name(const char* a, const char* b)
{
    // The bound does not cut a comparison short: the query has passed name_len and the table names
    // are at most 32 characters, so both texts end before 136 bytes.
    return zv_strncmp_ncs(a, b, ZVTIME_ZONE_LOOKUP_MAX) == 0;
}

// Looks a name up through the hash table: fold the upper-cased name, pick the cell, walk its
// chain. The caller must have checked that the index is complete and that len is below
// ZVTIME_ZONE_LOOKUP_MAX, since neither is checked again here.
const zvtime_zone_entry* find_by_index(const char* name, uint32_t len)
{
    // Holds the longest accepted name, 135 characters, and its terminator. The copy serves only to
    // compute the fold; the chain walk compares the caller's original text, which works because
    // same_name ignores case.
    char upper[ZVTIME_ZONE_LOOKUP_MAX];
    const uint32_t fold = upper_fold(name, len, upper);
    hash_table* t = global_time_zone_info.table;
    // The cell is derived from the table's own cell count, not from the 1000 asked for at
    // creation, and in the same way as when the nodes were inserted. If the two calculations
    // differed, the walk would search the wrong chain and report known names as missing.
    const hash_cell& cell = t->cells[hash_fold_cell(fold, t->n_cells)];
    // Equal names have equal folds: the fold rules out most of a chain
    // before any text is compared.
    for (auto* n = static_cast<const zvtime_zone_node*>(cell.head); n != nullptr; n = n->hash_next)
        if (n->fold == fold && same_name(n->entry->name, name))
            return n->entry;
    // Reached for an empty cell as well as for a chain without a match. No scan follows, because a
    // complete index has a node for each table entry and a miss here is final.
    return nullptr;
}

// Looks a name up without the index, comparing entry by entry until the first match. An unknown
// name costs all 533 comparisons; "Etc/GMT+12", the first entry, costs one.
const zvtime_zone_entry* find_by_scan(const char* name)
{
    // Iterating by reference matters: the address returned is that of the element in the constant
    // array, which stays valid for the life of the program, and not that of a loop copy.
    for (const zvtime_zone_entry& e : global_time_zone)
        if (same_name(e.name, name))
            return &e;
    return nullptr;
}

// Returns the shared record to its scanning state and releases what the index holds. It copes with
// a partly built index, so zvtime_time_zone_init uses it on its failure paths as well as
// zvtime_time_zone_deinit for a finished one. The ctx is not kept in the record, so the caller has
// to supply the one the index was built with.
void tear_down(void* ctx)
{
    zvtime_zone_info& info = global_time_zone_info;
    // Cleared before anything is freed, so the record stops announcing an index before its nodes
    // go away.
    info.state = 0;
    // Walks the list through next rather than the cell chains. That reaches each linked node
    // exactly once, whichever cell it was hashed to, and needs nothing from the table.
    for (zvtime_zone_node* n = info.head; n != nullptr;) {
        // Read before the free, since the node's memory may not be touched afterwards.
        zvtime_zone_node* next = n->next;
        mem2_tfree(ctx, n);
        n = next;
    }
    // Resetting both ends is needed for a later build: zvtime_time_zone_init appends behind tail,
    // and a stale tail would make it write into a freed node.
    info.head = info.tail = nullptr;
    info.n_nodes = 0;
    // The cells still hold the addresses of the nodes freed above, so the hook must release the
    // table without following them. The table pointer can be null here only if no table was
    // stored, and the hook itself is optional.
    if (info.table != nullptr && global_calc_hook.hash_free != nullptr)
        global_calc_hook.hash_free(ctx, info.table);
    // Clearing the pointer makes a repeated zvtime_time_zone_deinit do nothing and keeps lookups
    // on the scan.
    info.table = nullptr;
}

} // namespace

extern "C" {

// Takes the name through three steps: length check, one of the two searches, copy of the offset.
// "asia/shanghai" yields 1 and "+08:00". The text in the table decides, not the look of the name:
// "Etc/GMT-8" also yields "+08:00", the opposite sign. A numeric offset such as "+08:00" is itself
// no table name and yields 0.
int32_t zvtime_time_zone_is_valid(const char* name, char* out)
{
    if (name == nullptr)
        return 0;
    // Measured before either search, so the scan turns down overlong names just as the index does
    // and the folding buffer cannot be overrun.
    const int32_t len = name_len(name);
    // This test must come before the cast to uint32_t below, which would turn -1 into a huge
    // length.
    if (len < 0)
        return 0;
    // Both conditions are needed for the index: while it is being built the table is already set
    // but the state is still 0, and its chains hold only part of the names. In every other case
    // the scan answers.
    const zvtime_zone_entry* e = global_time_zone_info.state == 1 && global_time_zone_info.table != nullptr
                                     ? find_by_index(name, static_cast<uint32_t>(len))
                                     : find_by_scan(name);
    // Covers an empty name too: it passes the length check with length 0 but matches no entry.
    if (e == nullptr)
        return 0;
    // The terminator is copied along, so out is a complete string. The caller's buffer is not
    // checked for null or for size.
    memcpy(out, e->offset, kOffsetBytes);
    return 1;
}

// Creates the table through the hook, then adds one node per entry to both the list and the cell
// chains. Call it with no index present: it appends to whatever list the record holds and replaces
// the table pointer. A null result leaves nothing built and is no error for lookups, which keep
// scanning.
hash_table* zvtime_time_zone_init(void* ctx)
{
    zvtime_zone_info& info = global_time_zone_info;
    // Keeps lookups on the scan until the last node is in place.
    info.state = 0;
    // Without a create hook there is nothing to undo, so this returns before any allocation.
    if (global_calc_hook.hash_create == nullptr)
        return nullptr;
    // Asks for 1000 cells for 533 names, about one name to two cells, which keeps chains short.
    // The table may report another count; the code below goes by n_cells.
    hash_table* t = global_calc_hook.hash_create(ctx, ZVTIME_ZONE_INDEX_CELLS, __FILE__, __LINE__);
    if (t == nullptr)
        return nullptr;
    // Stored before the nodes are made, so that tear_down can find and release the table if a
    // later step fails.
    info.table = t;
    // A table without cells offers no place for a node, and n_cells goes into the cell calculation
    // of each insertion and lookup, so it is given back at once.
    if (t->n_cells == 0) {
        tear_down(ctx);
        return nullptr;
    }
    for (const zvtime_zone_entry& e : global_time_zone) {
        char upper[ZVTIME_ZONE_LOOKUP_MAX];
        // The plain strlen and the fixed buffer rely on the table's names being short: the longest
        // has 32 characters against 136 bytes. A new entry must stay below that limit, or folding
        // it here would overrun the buffer.
        const uint32_t fold = upper_fold(e.name, static_cast<uint32_t>(strlen(e.name)), upper);
        auto* n = static_cast<zvtime_zone_node*>(
            mem2_talloc_with_flinfo(ctx, sizeof(zvtime_zone_node), nullptr, __FILE__, __LINE__));
        // Nodes made so far are already linked, so tear_down frees them together with the table.
        // If the 200th allocation fails, 199 nodes are released and the record is back to empty.
        if (n == nullptr) {
            tear_down(ctx);
            return nullptr;
        }
        // The node points at the constant entry and does not copy its texts, so freeing a node
        // leaves the name and offset alone.
        n->entry = &e;
        n->fold = fold;
        // Appending at the tail keeps the list in table order. The old tail is null for the first
        // node, which therefore also becomes the head.
        n->prev = info.tail;
        n->next = nullptr;
        if (info.tail != nullptr)
            info.tail->next = n;
        else
            info.head = n;
        info.tail = n;
        // Reaches 533 after a full build, one for each table entry.
        ++info.n_nodes;
        // The same calculation as in find_by_index, from the same fold and the same cell count;
        // the two lines have to change together.
        hash_cell& cell = t->cells[hash_fold_cell(fold, t->n_cells)];
        // Pushes the node onto the front of its chain, so names sharing a cell are met in reverse
        // table order. The old head must be saved in hash_next before the cell is overwritten, or
        // the rest of the chain would be lost. An empty cell has to start out null for the chain
        // to end properly.
        n->hash_next = static_cast<zvtime_zone_node*>(cell.head);
        cell.head = n;
    }
    // Set only after the loop has completed, because from here on zvtime_time_zone_is_valid trusts
    // a miss in the index as a final answer.
    info.state = 1;
    // The record keeps this same pointer and uses it for lookups, so the caller should release it
    // through zvtime_time_zone_deinit and not directly.
    return t;
}

// Drops the index and puts lookups back on the scan. It may be called when the build failed or
// never ran, and more than once, since tear_down leaves neither of the two conditions below true.
void zvtime_time_zone_deinit(void* ctx)
{
    if (global_time_zone_info.state == 1 || global_time_zone_info.table != nullptr)
        tear_down(ctx);
}

} // extern "C"
