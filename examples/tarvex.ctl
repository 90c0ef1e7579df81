% ---------------------------------------------------------------------------
%  tarvex.ctl - sample control file
%
%  Copy this file into the directory the program runs in and change it to
%  suit your system.  The program compiles it into tarvex.cfg whenever the
%  file is newer than tarvex.cfg, or when the report letter C is given.
%
%  How the file is read:
%   - Words are separated by spaces, tabs or line ends.  Keywords may be
%     written in any case; text values keep their case.
%   - A word that begins with a percent sign starts a comment, which runs up
%     to the end of the line: a carriage return or a line feed, so DOS
%     (CR LF) and Unix (LF) line ends read the same.
%   - There is no quoting: write an underscore wherever a value needs a
%     space (My_Fine_BBS is read as "My Fine BBS").
%   - A word is at most 256 characters long.
%   - One further file may be pulled in with   #include <filename>
%     (an included file cannot include another one).  Example, switched off:
%        #include colours.ctl
%   - A keyword left out keeps the value it had at the last compile; only a
%     new program file or a new tarvex.cfg brings back the defaults given
%     below.
%   - Errors are shown on the screen and in the log, most of them with the
%     line number; reading of a file stops at its first error (an error in
%     an included file ends only that file).  With a log file (/f) at level
%     9 (/l9) every statement is traced in the log.
% ---------------------------------------------------------------------------


% ===========================================================================
%  System
% ===========================================================================

% Name of the BBS, shown in the report headers (36 characters at most;
% keep it to 27 so that the node usage graphs stay aligned).  Default: empty.
bbsname         Harbour_Lights_BBS

% Number of lines (nodes) of the system, 1 to 255.  Default: 1.
lines           4

% How many times a shared file that another node holds is retried, ten
% seconds apart, before giving up.  Default: 10.
timeout         10

% Number of callers kept in lastcall.dat for the "last callers" list;
% 0 switches that file off.  Default: 0.
lastcallers     10

% Kept for compatibility; not used by any report.  Default: 0.
hourslastcalls  24


% ===========================================================================
%  Callers reports (today's, yesterday's and the last callers)
% ===========================================================================

% Columns of the callers lists, left to right: a column name, optionally
% followed by :width.  A positive width aligns the column to the left, zero
% or a negative width to the right.  s:n is a gap of n spaces.  At most 21
% entries.  Column names: no name city line baud baudk time onfor calls priv
% tdnkb dnkb tupkb upkb s baudo wrote nodls nouls leechs drops.
% This layout is 71 columns wide: with its border and shadow it fills 75.
% Default: no columns.
calloptions     no:-3 s:1 name:20 s:1 city:17 s:1 line:-2 s:1 baud:-6 s:1
                time:-6 s:1 onfor:-4 s:1 calls:-5 s:1

% Rows per page of a callers list; 0 puts every caller on one page without
% page numbers.  Default: 0.
callerlines     15

% Text shown in the speed columns for a local call.  Default: empty.
local           Local

% yes: number the listed rows 1, 2, 3 ... without gaps for callers left
% out; no: number them by their place in the callers file.  Default: no.
renumbercalls   yes

% yes: times in 24-hour form (13:05); no: 1:05p.  Default: no.
use24hours      no

% yes: show callers' aliases instead of their names (aliases shorter than 2
% characters are ignored).  Default: no.
callusealias    no

% yes: callers with the Maximus "hidden" flag fall under callprivilhidden
% below.  Default: no.
callusehiddennames yes

% yes: masked callers are listed under namemask; no: they are left out.
% Default: no.
callusenamemask yes

% yes: the list carries the code that stops Maximus' "More?" prompt.
% Default: no.
callnomore      no

% yes: centre the closing "press enter" prompt.  Default: no.
callcentreprompt yes

% yes: list new users (first call); no: leave them out.  Default: no.
calllistnewusers yes

% yes: list new users under newusermask instead of their names.
% Default: no.
callmasknewusers no

% yes: a masked caller's city is shown as citymask as well.  Default: no.
cityhide        yes

% Shown in place of a masked caller's name (20 characters at most).
% Default: 20 asterisks.
namemask        <Name_withheld>

% Shown in place of a masked caller's city (20 characters at most).
% Default: 20 asterisks.
citymask        <City_withheld>

% Shown in place of a new user's name with callmasknewusers (20 characters
% at most).  Default: empty.
newusermask     <New_caller>


% ===========================================================================
%  Top reports (user-file lists, totals page, information page)
% ===========================================================================

% yes: show users' aliases instead of their names.  Default: no.
repusealias     no

% yes: users with the Maximus "hidden" flag fall under repprivilhidden
% below.  Default: no.
repusehiddennames yes

% yes: masked users are listed under namemask; no: they are left out.
% Default: no.
repusenamemask  yes

% yes: the reports carry the code that stops Maximus' "More?" prompt.
% Default: no.
repnomore       no

% yes: centre the closing "press enter" prompt.  Default: no.
repcentreprompt yes

% yes: list new users in the reports as well.  Default: no.
replistnewusers yes


% ===========================================================================
%  Usage graphs
% ===========================================================================

% Days covered by the three graphs; 0 switches a graph off.
% Defaults: 7, 30 and 90.
usagedays1      7
usagedays2      30
usagedays3      90

% Titles of the three graphs (up to 22 characters fit the title box).
% Defaults: Weekly Usage, Montly Usage, Quarterly Usage.
usagetitle1     Weekly_Usage
usagetitle2     Monthly_Usage
usagetitle3     Quarterly_Usage

% Height of the graphs in rows, 5 to 50.  Default: 18.
usagelines      18

% Hour labels under the graphs: exactly 70 characters to fill the box.  The
% first 8 stand under the percent scale, then each even hour has 2 columns
% and each odd hour 3, with one extra column after hour 11 and one at the
% end.  Default: empty.
usagehrs        __Hour:_00___02___04___06___08___10____12___14___16___18___20___22____


% ===========================================================================
%  Privilege rules
% ===========================================================================
%
% A rule is a privilege level, a level and keys (level/keys), or keys alone
% (/keys: any level).  Levels: twit disgrace limited normal worthy privil
% favored extra clerk asstsysop sysop hidden.  Keys: 1-8 and A-X.  A caller
% matches a rule when holding all of its keys at a level at or above the
% rule's (rules ending in "a") or below it (rules ending in "b").
% Default for every rule: level disgrace with no keys - which for the "a"
% rules matches every caller, so set them all.

% Names displayed for each level in the priv column.  Default: empty.
twit            Twit
a1              Level_-1
disgrace        Disgrace
limited         Limited
normal          Normal
worthy          Worthy
privil          Privil
favored         Favored
extra           Extra
clerk           Clerk
asstsysop       AsstSysop
a2              Level_9
sysop           Sysop
hidden          Hidden

% Callers reports and lastcall.dat:
% a caller below this level is a new user (and so is anyone on a first
% call).  twit: only first calls.
callprivilnewb          twit
% callers at or above this level are not listed at all.
callprivilnolista       hidden
% callers below this level are not listed at all.  twit: nobody.
callprivilnolistb       twit
% callers at or above this level are masked (see callusenamemask).
callprivilmaskeda       hidden
% callers below this level are masked.  twit: nobody.
callprivilmaskedb       twit
% callers at or above this level with the Maximus "hidden" flag are
% masked (see callusehiddennames).  twit: every hidden caller.
callprivilhidden        twit
% with callusealias, viewers at this level also see the real names.
callprivilshowrealname  sysop

% Top reports:
% users at or above this level are not listed at all.
repprivilnolista        hidden
% users below this level are not listed at all.  twit: nobody.
repprivilnolistb        twit
% users at or above this level are masked (see repusenamemask).
repprivilmaskeda        hidden
% users below this level are masked.  twit: nobody.
repprivilmaskedb        twit
% users at or above this level with the Maximus "hidden" flag are masked
% (see repusehiddennames).  twit: every hidden user.
repprivilhidden         twit
% with repusealias, viewers at this level also see the real names.
repprivilshowrealname   sysop


% ===========================================================================
%  Colours
% ===========================================================================
%
% keyword [heading] colour [on colour] [blink]
% Colours: black blue green cyan red magenta brown lgrey grey lblue lgreen
% lcyan lred lmagenta yellow white.  "on colour" sets the background,
% "blink" makes the text blink; both must come in that order.
% Default for every colour: black on black.

% Callers-list columns: the keyword, the column heading, then the colour.
% The heading is cut to the column width.
callno          #               lcyan
callname        Caller          yellow
callcity        Calling_from    lgreen
callline        Ln              lmagenta
callbaud        Speed           lcyan
callbaudk       Speed           lcyan
calltime        Time            white
callonfor       Mins            lgreen
callcalls       Calls           yellow
callprivil      Level           lmagenta
calltotaldnkb   Down_Kb         lred
calldnkb        Today_Dn        lred
calltotalupkb   Up_Kb           lgreen
callupkb        Today_Up        lgreen
callspace       _               lgrey
callbaudo       Speed           lcyan
callwrote       Msgs            white
callnodls       Dnlds           white
callnouls       Uplds           white
callleechs      Ratio           lred
calldrops       Drops           lred

% The rest of the callers lists.
callbbs         yellow on blue
calltitle       white on blue
callsubtitle    lcyan
callborder      lblue
callshadow      grey
calltotals      white
callnewuser     lred
callhiddenname  grey
callhiddencity  grey
callrealname    lred

% Top reports.
repbbs          yellow on blue
reptitle        white on blue
repsubtitle     lcyan
repno           lcyan
repname         yellow
repdata         lgreen
repdots         grey
repborder       lblue
repshadow       grey
rephiddenname   grey
reprealname     lred
repfromdate     lcyan

% Usage graphs.
usagebbs        yellow on blue
usagetitle      white on blue
usagesubtitle   lcyan on blue
usageborder     lblue
usageshadow     grey
usageaxis       lcyan
usageevenbars   lgreen
usageoddbars    green
usageavgind     yellow blink
usagelabsides   lcyan
usagelabbottom  lcyan

% Every report: the "press enter" prompt, and the colour left behind at the
% end of a report.
pressenter      yellow
resetcolour     lgrey

% End of tarvex.ctl
