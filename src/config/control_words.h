// Every word of the control file, once, in the order that numbers it: the
// colour elements (their ColourTable index), the colour names, "on",
// "blink", "calloptions", the privilege names, the option keywords,
// "#include" and the column names.  keyword_table.h and config_record.h
// make the strings and the numbers from these lists; a word inserted moves
// the numbers after it, and the static_asserts beside them fail where a
// stored number would move.
#pragma once

// One word a line, so that a word added or removed is a one-line change;
// the formatter would fold them.
// clang-format off

// 0..55; 0..20 carry a column heading.
#define TARVEX_COLOUR_ELEMENTS(X) \
  X(callno) \
  X(callname) \
  X(callcity) \
  X(callline) \
  X(callbaud) \
  X(callbaudk) \
  X(calltime) \
  X(callonfor) \
  X(callcalls) \
  X(callprivil) \
  X(calltotaldnkb) \
  X(calldnkb) \
  X(calltotalupkb) \
  X(callupkb) \
  X(callspace) \
  X(callbaudo) \
  X(callwrote) \
  X(callnodls) \
  X(callnouls) \
  X(callleechs) \
  X(calldrops) \
  X(callbbs) \
  X(calltitle) \
  X(callsubtitle) \
  X(callborder) \
  X(callshadow) \
  X(calltotals) \
  X(callnewuser) \
  X(repbbs) \
  X(reptitle) \
  X(repsubtitle) \
  X(repno) \
  X(repname) \
  X(repdata) \
  X(repdots) \
  X(repborder) \
  X(repshadow) \
  X(usagebbs) \
  X(usagetitle) \
  X(usagesubtitle) \
  X(usageborder) \
  X(usageshadow) \
  X(usageaxis) \
  X(usageevenbars) \
  X(usageoddbars) \
  X(usageavgind) \
  X(usagelabsides) \
  X(usagelabbottom) \
  X(pressenter) \
  X(resetcolour) \
  X(callhiddenname) \
  X(callhiddencity) \
  X(rephiddenname) \
  X(callrealname) \
  X(reprealname) \
  X(repfromdate)

// A colour's value is its place in this list: black 0 to white 15.
#define TARVEX_COLOUR_NAMES(X) \
  X(black) \
  X(blue) \
  X(green) \
  X(cyan) \
  X(red) \
  X(magenta) \
  X(brown) \
  X(lgrey) \
  X(grey) \
  X(lblue) \
  X(lgreen) \
  X(lcyan) \
  X(lred) \
  X(lmagenta) \
  X(yellow) \
  X(white)

#define TARVEX_COLOUR_WORDS(X) X(on) X(blink) X(calloptions)

// A privilege's level is its place in this list less 2: twit -2 to hidden 11.
#define TARVEX_PRIVILEGE_NAMES(X) \
  X(twit) \
  X(a1) \
  X(disgrace) \
  X(limited) \
  X(normal) \
  X(worthy) \
  X(privil) \
  X(favored) \
  X(extra) \
  X(clerk) \
  X(asstsysop) \
  X(a2) \
  X(sysop) \
  X(hidden)

#define TARVEX_OPTION_KEYWORDS(X) \
  X(bbsname) \
  X(cityhide) \
  X(citymask) \
  X(namemask) \
  X(callusenamemask) \
  X(callusehiddennames) \
  X(callcentreprompt) \
  X(callusealias) \
  X(calllistnewusers) \
  X(callnomore) \
  X(callprivilnewb) \
  X(callmasknewusers) \
  X(newusermask) \
  X(repusenamemask) \
  X(repusehiddennames) \
  X(repcentreprompt) \
  X(repusealias) \
  X(replistnewusers) \
  X(repnomore) \
  X(callprivilhidden) \
  X(callprivilmaskeda) \
  X(callprivilmaskedb) \
  X(callprivilnolista) \
  X(callprivilnolistb) \
  X(callprivilshowrealname) \
  X(repprivilhidden) \
  X(repprivilmaskeda) \
  X(repprivilmaskedb) \
  X(repprivilnolista) \
  X(repprivilnolistb) \
  X(repprivilshowrealname) \
  X(callerlines) \
  X(hourslastcalls) \
  X(timeout) \
  X(local) \
  X(lines) \
  X(usagelines) \
  X(renumbercalls) \
  X(lastcallers) \
  X(use24hours) \
  X(usagetitle1) \
  X(usagetitle2) \
  X(usagetitle3) \
  X(usagedays1) \
  X(usagedays2) \
  X(usagedays3) \
  X(usagehrs)

// After "#include": a column's code is its place in this list plus 1.
#define TARVEX_COLUMN_NAMES(X) \
  X(no) \
  X(name) \
  X(city) \
  X(line) \
  X(baud) \
  X(baudk) \
  X(time) \
  X(onfor) \
  X(calls) \
  X(priv) \
  X(tdnkb) \
  X(dnkb) \
  X(tupkb) \
  X(upkb) \
  X(s) \
  X(baudo) \
  X(wrote) \
  X(nodls) \
  X(nouls) \
  X(leechs) \
  X(drops)
// clang-format on
