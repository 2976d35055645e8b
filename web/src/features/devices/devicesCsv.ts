// SPDX-License-Identifier: Apache-2.0
// The rows shown, as the operator exports them: RFC 4180 text (CRLF line ends, fields with a
// comma, quote or line break quoted, quotes doubled) with the cells as the table shows them plus
// the device type. Machine texts are outside input: a cell that a spreadsheet would read as a
// formula (starting with = + - @, tab or carriage return) is neutralised with a leading
// apostrophe.
import type { StatusList } from '../../lib/actionStatus';
import { statusWord, temperatureText } from '../../lib/cellText';
import { shownText, type DeviceRow } from '../../lib/deviceRow';
import { HashRate } from '../../lib/hashRate';

const kHeader = [
  'IP',
  'Name',
  'Average HashRate',
  'Realtime HashRate',
  'Temperature',
  'Pool1 URL',
  'Pool2 URL',
  'Pool3 URL',
  'Uptime',
  'Status',
  'Type',
];

const kFormulaStart = /^[=+\-@\t\r]/;
const kNeedsQuotes = /[",\r\n]/;

export function csvCell(text: string): string {
  const safe = kFormulaStart.test(text) ? `'${text}` : text;
  return kNeedsQuotes.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

// A row without a hash rate leaves its cell empty.
function hashRateCell(megahashes: number | undefined): string {
  return megahashes === undefined ? '' : HashRate(megahashes);
}

function rowCells(row: DeviceRow, statusList: StatusList): string[] {
  return [
    row.ip ?? '',
    row.name,
    hashRateCell(row.average),
    hashRateCell(row.realtime),
    temperatureText(row.temperature),
    ...row.pools.map(shownText),
    shownText(row.uptime),
    statusWord(row.ip === undefined ? undefined : statusList[row.ip]),
    shownText(row.type),
  ];
}

export function devicesCsv(rows: readonly DeviceRow[], statusList: StatusList): string {
  return [kHeader, ...rows.map((row) => rowCells(row, statusList))].map((cells) => `${cells.map(csvCell).join(',')}\r\n`).join('');
}

const two = (n: number) => String(n).padStart(2, '0');

// kestrium-devices-YYYYMMDD-HHMMSS.csv in local time.
export function csvFileName(at: Date): string {
  const date = `${at.getFullYear()}${two(at.getMonth() + 1)}${two(at.getDate())}`;
  const time = `${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}`;
  return `kestrium-devices-${date}-${time}.csv`;
}
