#!/usr/bin/python3
"""Writes the crafted workbooks of the fuzz corpora: hostile files that the
readers must refuse with a reason (tests/tst_workbookreader.cpp builds the
same shapes in the test itself).

    fuzz/corpus/fuzz_workbook/shared_string_bomb.xlsx
        one shared string of 1,000,000 characters, referred to by 100 cells:
        a 3 KB file whose cells would hold 100 million characters
    fuzz/corpus/fuzz_workbook/damaged_shared_strings.xlsx
        a shared string part that breaks in its second entry
    fuzz/corpus/fuzz_workbook/unterminated_quote.csv
        a quote on line 2 that is never closed
    fuzz/corpus/fuzz_xlsbiff/sst_bomb.biff
        a BIFF8 stream whose one shared string of 20,000 characters, spread
        over CONTINUE records, fills 100 cells

Standard library only:

    fuzz/make_crafted_seeds.py
"""
import io
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
DOC = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def xlsx(shared_strings, sheet_data):
    """A minimal workbook: one sheet and a shared string table."""
    parts = {
        "[Content_Types].xml": '<?xml version="1.0"?><Types '
        'xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        "_rels/.rels": '<?xml version="1.0"?><Relationships xmlns="%s"><Relationship Id="rId1" '
        'Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (RELS, DOC),
        "xl/workbook.xml": '<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
        '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, DOC),
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0"?><Relationships xmlns="%s">'
        '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
        "</Relationships>" % (RELS, DOC, DOC),
        "xl/sharedStrings.xml": shared_strings,
        "xl/worksheets/sheet1.xml": '<?xml version="1.0"?><worksheet xmlns="%s"><sheetData>%s'
        "</sheetData></worksheet>" % (MAIN, sheet_data),
    }
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, text in parts.items():
            info = zipfile.ZipInfo(name, date_time=(2024, 3, 5, 8, 9, 10))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))
    return out.getvalue()


def sst(*items):
    return '<?xml version="1.0"?><sst xmlns="%s">%s</sst>' % (MAIN, "".join(items))


def column_cells(rows):
    return "".join('<row r="%d"><c r="A%d" t="s"><v>0</v></c></row>' % (r, r) for r in range(1, rows + 1))


def record(kind, data):
    return struct.pack("<HH", kind, len(data)) + data


def biff_sst_bomb(length, cells):
    """A BIFF8 workbook stream: one shared string of `length` 8-bit
    characters (its first part in the SST record, the rest in CONTINUE
    records that each begin with the option byte), one worksheet whose
    first column refers to it `cells` times."""
    bof_globals = record(0x0809, struct.pack("<HH", 0x0600, 0x0005) + bytes(12))
    text = b"A" * length
    first = 8000
    sst_record = record(0x00FC, struct.pack("<IIHB", cells, 1, length, 0) + text[:first])
    more = b""
    for at in range(first, length, 8000):
        more += record(0x003C, b"\x00" + text[at:at + 8000])
    eof = record(0x000A, b"")
    sheet_entry = lambda at: record(0x0085, struct.pack("<IBBBB", at, 0, 0, 1, 0) + b"S")
    globals_size = len(bof_globals) + len(sst_record) + len(more) + len(sheet_entry(0)) + len(eof)
    sheet = record(0x0809, struct.pack("<HH", 0x0600, 0x0010) + bytes(12))
    for row in range(cells):
        sheet += record(0x00FD, struct.pack("<HHHI", row, 0, 0, 0))
    sheet += eof
    return bof_globals + sst_record + more + sheet_entry(globals_size) + eof + sheet


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    write("fuzz_workbook", "shared_string_bomb.xlsx",
          xlsx(sst("<si><t>%s</t></si>" % ("A" * 1000000)), column_cells(100)))
    write("fuzz_workbook", "damaged_shared_strings.xlsx",
          xlsx(sst("<si><t>first</t></si>", "<si><t>second</x></si>", "<si><t>third</t></si>"),
               '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'))
    write("fuzz_workbook", "unterminated_quote.csv", b'Code,Text\n5,"open\n7,x\n8,y\n')
    write("fuzz_xlsbiff", "sst_bomb.biff", biff_sst_bomb(20000, 100))


if __name__ == "__main__":
    main()
