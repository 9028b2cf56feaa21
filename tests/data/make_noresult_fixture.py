#!/usr/bin/python3
# Writes threshold_noresult.xlsx: the threshold table of
# threshold_formulas.fods with formulas written by openpyxl, which stores no
# results (a file nobody has opened in a spreadsheet application yet). Run
# with Debian's /usr/bin/python3 (python3-openpyxl); writes beside itself.
import os
import openpyxl

here = os.path.dirname(os.path.abspath(__file__))
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Table'
ws.append(['OV', 'mV', 'x', '=0-1', None, 65535, None, '=2^8', None, 0, None, -32768, None, 6])
ws.append(['ver', None, None, 2, None, 5, None, 3, None, 4, None, 5, None, 'A55A'])
ws.append(['last row, ignored'])
wb.save(os.path.join(here, 'threshold_noresult.xlsx'))
