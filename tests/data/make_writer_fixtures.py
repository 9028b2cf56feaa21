#!/usr/bin/python3
# Writes the workbooks of the workbook reader and threshold tool tests that
# come from other writers than ours: openpyxl (.xlsx) and xlwt (BIFF8 .xls).
# The files are committed, so the tests need neither writer and run the same
# on every system. Run with Debian's /usr/bin/python3 (python3-openpyxl,
# python3-xlwt); writes beside itself.
#
#   sample_openpyxl.xlsx, sample_xlwt.xls   the same log sample from both
#       writers: a date and time, a time of day, an empty cell, numbers,
#       booleans, a date with a custom format, a second sheet to be ignored
#   offset_1904.xlsx       used range starting at C3, 1904 date system
#   threshold_numbers.xlsx a threshold table whose cells are numbers
import datetime
import os

import openpyxl
import openpyxl.utils.datetime
import xlwt

here = os.path.dirname(os.path.abspath(__file__))

# The log sample: header, then four rows (None leaves a cell empty).
sample = [
    ['Date&Time', 'Code', 'Description', 'Log Data'],
    [datetime.datetime(2024, 3, 5, 8, 9, 10), '05', 'Cell over voltage', '01 02 0A'],
    [datetime.time(8, 9, 10), 7, 12.5, True],
    [None, 'x', -0.25, False],
    [datetime.date(2024, 3, 5), 3, 'Bold and plain', datetime.date(1900, 2, 28)],
]


def sample_openpyxl(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Log'
    for row in sample:
        ws.append(row)
    ws['A5'].number_format = 'yyyy-mm-dd'
    ws['B5'].number_format = '0.00" days"'
    ws['D5'].number_format = '[Red]dd/mm/yyyy'
    other = wb.create_sheet('Other')
    other.append(['ignored', 1, 2])
    wb.save(path)


def sample_xlwt(path):
    wb = xlwt.Workbook()
    ws = wb.add_sheet('Log')
    when = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss')
    day = xlwt.easyxf(num_format_str='yyyy-mm-dd')
    clock = xlwt.easyxf(num_format_str='hh:mm:ss')
    for r, row in enumerate(sample):
        for c, v in enumerate(row):
            if v is None:
                continue
            if isinstance(v, datetime.datetime):
                ws.write(r, c, v, when)
            elif isinstance(v, datetime.date):
                ws.write(r, c, v, day)
            elif isinstance(v, datetime.time):
                ws.write(r, c, v, clock)
            else:
                ws.write(r, c, v)
    wb.add_sheet('Other').write(0, 0, 'ignored')
    wb.save(path)


def offset_1904(path):
    wb = openpyxl.Workbook()
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = wb.active
    ws['C3'] = 'first'
    ws['D5'] = datetime.datetime(2024, 3, 5, 8, 9, 10)
    wb.save(path)


def threshold_numbers(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(['OV', 'mV', 'x', -1, '', 65535, '', 256, '', 0, '', -32768, '', 6])
    ws.append(['ver', '', '', 2, '', 5, '', 3, '', 4, '', 5, '', 'A55A'])
    ws.append(['last row, ignored'])
    wb.save(path)


for name, write in [('sample_openpyxl.xlsx', sample_openpyxl), ('sample_xlwt.xls', sample_xlwt),
                    ('offset_1904.xlsx', offset_1904), ('threshold_numbers.xlsx', threshold_numbers)]:
    write(os.path.join(here, name))
