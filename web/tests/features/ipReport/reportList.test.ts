// SPDX-License-Identifier: Apache-2.0
import { describe, expect, it } from 'vitest';

import { conflictingIps, listedReports, sourceDiffers } from '../../../src/features/ipReport/reportList';

const received = (ip: unknown, mac: unknown, source: string, time = '2022-07-13 17:05:09') => ({ ip, mac, source, time });

describe('reports whose ip is not their source', () => {
  it.each<[string, Record<string, unknown>, boolean]>([
    ['the same address', received('127.1.0.5', 'm', '127.1.0.5'), false],
    ['another address', received('192.168.1.5', 'm', '127.1.0.5'), true],
    ['an ip that is not text', received(2130771973, 'm', '127.1.0.5'), true],
    ['no ip', received(undefined, 'm', '127.1.0.5'), false],
    ['an empty ip', received('', 'm', '127.1.0.5'), false],
    ['a kept report without a source', { ip: '192.168.1.5', mac: 'm', time: 't' }, false],
  ])('%s', (_, report, differs) => {
    expect(sourceDiffers(report)).toBe(differs);
  });
});

describe('address conflicts', () => {
  it.each<[string, Record<string, unknown>[], string[]]>([
    ['two MACs on one address', [received('10.0.0.1', 'aa:01', 'a'), received('10.0.0.1', 'aa:02', 'b')], ['10.0.0.1']],
    ['one MAC reporting twice', [received('10.0.0.1', 'aa:01', 'a'), received('10.0.0.1', 'aa:01', 'a')], []],
    ['one MAC in another case', [received('10.0.0.1', 'AA:01', 'a'), received('10.0.0.1', ' aa:01', 'a')], []],
    ['one MAC on two addresses', [received('10.0.0.1', 'aa:01', 'a'), received('10.0.0.2', 'aa:01', 'a')], []],
    ['a report without a MAC', [received('10.0.0.1', 'aa:01', 'a'), received('10.0.0.1', undefined, 'b')], []],
    ['MACs that are not text', [received('10.0.0.1', 1, 'a'), received('10.0.0.1', 2, 'b')], []],
    [
      'three MACs on one address among others',
      [received('10.0.0.3', 'c', 'a'), received('10.0.0.1', 'a', 'a'), received('10.0.0.3', 'd', 'a'), received('10.0.0.3', 'e', 'a')],
      ['10.0.0.3'],
    ],
  ])('%s', (_, reports, ips) => {
    expect([...conflictingIps(reports)]).toEqual(ips);
  });
});

describe('the listed reports', () => {
  it('lists the received reports, then the earlier history, each once, and marks conflicts among the received only', () => {
    const now = [
      received('10.0.0.1', 'aa:02', '10.0.0.1', '2022-07-13 17:05:10'),
      received('10.0.0.9', 'aa:09', '127.1.0.9', '2022-07-13 17:05:09'),
      received('10.0.0.1', 'aa:01', '10.0.0.1', '2022-07-13 17:05:09'),
    ];
    // The history holds the received reports already, and an older report of the same address
    // from another MAC: the address was another machine's before, which is no conflict now.
    const history = [now[1], now[2], { ip: '10.0.0.9', mac: 'aa:99', time: '2022-07-12 08:00:00' }];
    const listed = listedReports(now, history);
    expect(listed.map((row) => [row.report.ip, row.report.mac, row.sourceDiffers, row.conflict])).toEqual([
      ['10.0.0.1', 'aa:02', false, true],
      ['10.0.0.9', 'aa:09', true, false],
      ['10.0.0.1', 'aa:01', false, true],
      ['10.0.0.9', 'aa:99', false, false],
    ]);
    expect(new Set(listed.map((row) => row.key)).size).toBe(4);
  });
});
