#include "config/keyword_table.h"

#include <cstring>

namespace tarvex {

const char* const keyword_table[keyword_count] = {
    // 0..55: colour elements, in ColourTable order
    "callno", "callname", "callcity", "callline", "callbaud", "callbaudk", "calltime", "callonfor",
    "callcalls", "callprivil", "calltotaldnkb", "calldnkb", "calltotalupkb", "callupkb", "callspace",
    "callbaudo", "callwrote", "callnodls", "callnouls", "callleechs", "calldrops", "callbbs", "calltitle",
    "callsubtitle", "callborder", "callshadow", "calltotals", "callnewuser", "repbbs", "reptitle",
    "repsubtitle", "repno", "repname", "repdata", "repdots", "repborder", "repshadow", "usagebbs",
    "usagetitle", "usagesubtitle", "usageborder", "usageshadow", "usageaxis", "usageevenbars", "usageoddbars",
    "usageavgind", "usagelabsides", "usagelabbottom", "pressenter", "resetcolour", "callhiddenname",
    "callhiddencity", "rephiddenname", "callrealname", "reprealname", "repfromdate",
    // 56..71: colour names, value = number - 56
    "black", "blue", "green", "cyan", "red", "magenta", "brown", "lgrey", "grey", "lblue", "lgreen", "lcyan",
    "lred", "lmagenta", "yellow", "white",
    // 72..74
    "on", "blink", "calloptions",
    // 75..88: privilege names, level = number - 77
    "twit", "a1", "disgrace", "limited", "normal", "worthy", "privil", "favored", "extra", "clerk",
    "asstsysop", "a2", "sysop", "hidden",
    // 89..135: option keywords
    "bbsname", "cityhide", "citymask", "namemask", "callusenamemask", "callusehiddennames",
    "callcentreprompt", "callusealias", "calllistnewusers", "callnomore", "callprivilnewb",
    "callmasknewusers", "newusermask", "repusenamemask", "repusehiddennames", "repcentreprompt",
    "repusealias", "replistnewusers", "repnomore", "callprivilhidden", "callprivilmaskeda",
    "callprivilmaskedb", "callprivilnolista", "callprivilnolistb", "callprivilshowrealname",
    "repprivilhidden", "repprivilmaskeda", "repprivilmaskedb", "repprivilnolista", "repprivilnolistb",
    "repprivilshowrealname", "callerlines", "hourslastcalls", "timeout", "local", "lines", "usagelines",
    "renumbercalls", "lastcallers", "use24hours", "usagetitle1", "usagetitle2", "usagetitle3", "usagedays1",
    "usagedays2", "usagedays3", "usagehrs",
    // 136
    "#include",
    // 137..157: column names, code = number - 136
    "no", "name", "city", "line", "baud", "baudk", "time", "onfor", "calls", "priv", "tdnkb", "dnkb", "tupkb",
    "upkb", "s", "baudo", "wrote", "nodls", "nouls", "leechs", "drops"};

int keyword_index(char* token) {
  for (char* p = token; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  for (int i = 0; i < keyword_count; ++i)
    if (std::strcmp(token, keyword_table[i]) == 0) return i;
  return -1;
}

bool is_colour(char* token) {
  int n = keyword_index(token);
  return n >= kw::black && n <= kw::white;
}

}  // namespace tarvex
