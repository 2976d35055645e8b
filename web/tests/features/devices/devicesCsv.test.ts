// SPDX-License-Identifier: Apache-2.0
import { describe, expect, it } from 'vitest';

import { csvCell, csvFileName, devicesCsv } from '../../../src/features/devices/devicesCsv';
import { toDeviceRow } from '../../../src/lib/deviceRow';
import { scanRecord } from '../../support/records';

describe('csvCell', () => {
  it.each([
    ['plain', 'plain'],
    ['', ''],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['cr\r', '"cr\r"'],
    ['Temperature 75.00℃ 矿机', 'Temperature 75.00℃ 矿机'],
    ['=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ['+1', "'+1"],
    ['-2', "'-2"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['\tx', "'\tx"],
    ['a=b', 'a=b'],
    ["'quoted", "'quoted"],
  ])('%j', (text, cell) => {
    expect(csvCell(text)).toBe(cell);
  });
});

describe('devicesCsv', () => {
  it('writes a header and the cells as the table shows them, in the given order', () => {
    const rows = [
      toDeviceRow(
        scanRecord(
          '192.168.1.9',
          {
            temperature: 80.5,
            uptime: 120,
            hashRateAverage: 90e12,
            hashRate5s: 1.5e9,
            name: 'KRX, "big" ',
            pools: [
              { url: 'stratum+tcp://a:1', status: 'Alive' },
              { url: '', status: '' },
              { url: '=cmd|x', status: 'Alive' },
            ],
          },
          { type: 'krx' },
        ),
      ),
      toDeviceRow({ ip: '192.168.1.10', type: 'kr5' }),
    ];
    const text = devicesCsv(rows, { '192.168.1.10': -1 });
    expect(text.split('\r\n')).toEqual([
      'IP,Name,Average HashRate,Realtime HashRate,Temperature,Pool1 URL,Pool2 URL,Pool3 URL,Uptime,Status,Type',
      '192.168.1.9,"KRX, ""big"" ",90.00TH/S,1.50GH/S,80.50℃,stratum+tcp://a:1,,\'=cmd|x,120,,krx',
      '192.168.1.10, ,,,0℃,,,,,Failed,kr5',
      '',
    ]);
  });

  it('writes only the header for no rows', () => {
    expect(devicesCsv([], {})).toBe(
      'IP,Name,Average HashRate,Realtime HashRate,Temperature,Pool1 URL,Pool2 URL,Pool3 URL,Uptime,Status,Type\r\n',
    );
  });
});

describe('csvFileName', () => {
  it('names the file by the local date and time, two digits a part', () => {
    expect(csvFileName(new Date(2026, 0, 5, 7, 8, 9))).toBe('kestrium-devices-20260105-070809.csv');
    expect(csvFileName(new Date(2026, 11, 31, 23, 59, 58))).toBe('kestrium-devices-20261231-235958.csv');
  });
});
