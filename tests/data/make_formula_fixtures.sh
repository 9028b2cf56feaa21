#!/usr/bin/env bash
# Writes the formula fixtures of the workbook reader and the threshold tool:
# flat ODS files with formulas, converted by LibreOffice Calc (Debian's
# libreoffice-calc-nogui) into .xls (BIFF8) and .xlsx, which hold the
# results Calc computed. Run it from anywhere; it
# writes beside itself. The outputs are committed; the tests do not need
# LibreOffice.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
profile="$(mktemp -d /tmp/lo-profile-XXXXXX)"
trap 'rm -rf "$profile"' EXIT

head='<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
 <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
</office:automatic-styles>
<office:body><office:spreadsheet>'
tail='</office:spreadsheet></office:body></office:document>'

# Cell helpers: s TEXT (a text cell), f FORMULA (a formula cell, the formula
# in OpenFormula syntax, XML-escaped), n NUMBER, e (an empty cell).
s() { printf '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' "$1"; }
f() { printf '<table:table-cell table:formula="of:=%s"/>' "$1"; }
d() { printf '<table:table-cell table:style-name="ce1" table:formula="of:=%s"/>' "$1"; }
n() { printf '<table:table-cell office:value-type="float" office:value="%s"/>' "$1"; }
e() { printf '<table:table-cell/>'; }
row() { printf '<table:table-row>%s</table:table-row>\n' "$*"; }

# One result of each kind, with its kind in column A.
{
    echo "$head"
    echo '<table:table table:name="Formulas">'
    row "$(s Kind)" "$(s Result)"
    row "$(s whole)" "$(f '2+3')"
    row "$(s 'whole as a quotient')" "$(f '10/4*2')"
    row "$(s fraction)" "$(f '25/2')"
    row "$(s text)" "$(f '&quot;ab&quot;&amp;&quot;c&quot;')"
    row "$(s 'wide text')" "$(f '&quot;温度&quot;&amp;&quot;℃&quot;')"
    row "$(s true)" "$(f '1&lt;2')"
    row "$(s false)" "$(f '1&gt;2')"
    row "$(s error)" "$(f '1/0')"
    row "$(s 'not available')" "$(f 'NA()')"
    row "$(s date)" "$(d 'DATE(2024;3;5)')"
    row "$(s 'empty text')" "$(f '&quot;&quot;')"
    row "$(s number)" "$(n 7)"
    echo '</table:table>'
    echo '<table:table table:name="Other">'
    row "$(s ignored)"
    echo '</table:table>'
    echo "$tail"
} >"$here/formulas.fods"

# A threshold table whose number cells are formulas: two table rows (the
# second with the versions 2 and 5 in D and F and A55A in N) and a last row
# that is never read. $1 is column H of the first row.
threshold() {
    echo "$head"
    echo '<table:table table:name="Table">'
    row "$(s OV)" "$(s mV)" "$(s x)" "$(f '0-1')" "$(e)" "$(f '65535')" "$(e)" "$(f "$1")" "$(e)" \
        "$(f '0')" "$(e)" "$(f '-32768')" "$(e)" "$(f '3*2')"
    row "$(s ver)" "$(e)" "$(e)" "$(f '1+1')" "$(e)" "$(f '10/2')" "$(e)" "$(f '3')" "$(e)" \
        "$(f '4')" "$(e)" "$(f '5')" "$(e)" "$(f '&quot;A5&quot;&amp;&quot;5A&quot;')"
    row "$(s 'last row, ignored')"
    echo '</table:table>'
    echo "$tail"
}
threshold '2^8' >"$here/threshold_formulas.fods"
threshold '25/2' >"$here/threshold_fraction.fods"

convert() { # format file
    soffice -env:UserInstallation="file://$profile" --headless --convert-to "$1" --outdir "$here" "$2" >/dev/null
}
cd "$here"
for name in formulas threshold_formulas threshold_fraction; do
    convert xls "$name.fods"
    convert xlsx "$name.fods"
done
