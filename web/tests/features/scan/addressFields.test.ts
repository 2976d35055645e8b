// SPDX-License-Identifier: Apache-2.0
import { describe, expect, it } from 'vitest';

import {
  fieldsFromNetInfo,
  fieldsFromStored,
  kDefaultFields,
  scanProblem,
  scanRequest,
  type AddressFields,
} from '../../../src/features/scan/addressFields';
import { entryFromRequest, entryKind, entryTarget, entryText } from '../../../src/features/scan/scanHistory';

const kFields: AddressFields = {
  IP1: 10,
  IP2: 0,
  IP3: 5,
  IP4: 0,
  CIDR: 24,
  rangeIP1: 172,
  rangeIP2: 16,
  rangeIP3: 0,
  rangeIP4: 1,
  rangeIP5: 3,
  rangeIP6: 254,
};

describe('scan requests and their history entries', () => {
  it('builds a CIDR request and its entry', () => {
    const request = scanRequest('cidr', kFields, ['10.0.5.20', '192.168.9.9']);
    expect(request.path).toBe('/ws/wsCIDR');
    expect(JSON.stringify(request.message)).toBe('{"host":"10.0.5.0/24","ipFirst":["10.0.5.20","192.168.9.9"]}');
    const entry = entryFromRequest(request);
    expect(entry).toEqual({ id: '10.0.5.0/24', IP1: '10', IP2: '0', IP3: '5', IP4: '0', CIDR: '24' });
    expect(entryKind(entry)).toBe('cidr');
    expect(entryText(entry)).toBe('10.0.5.0/24');
  });

  it('builds a range request and its entry', () => {
    const request = scanRequest('range', kFields, []);
    expect(request.path).toBe('/ws/wsRangeScan');
    expect(JSON.stringify(request.message)).toBe('{"ip1":172,"ip2":16,"ip3":0,"ip4":1,"ip5":3,"ip6":254,"ipFirst":[]}');
    const entry = entryFromRequest(request);
    expect(entry).toEqual({ id: '172.16.0.1~172.16.3.254', rangeIP1: 172, rangeIP2: 16, rangeIP3: 0, rangeIP4: 1, rangeIP5: 3, rangeIP6: 254 });
    expect(entryKind(entry)).toBe('range');
    expect(entryText(entry)).toBe('172.16.0.1~172.16.3.254');
  });

  it('adds "fast" only to a fast scan, and keeps it out of the history entry', () => {
    const cidr = scanRequest('cidr', kFields, ['10.0.5.20'], true);
    expect(JSON.stringify(cidr.message)).toBe('{"host":"10.0.5.0/24","ipFirst":["10.0.5.20"],"fast":true}');
    const range = scanRequest('range', kFields, [], true);
    expect(JSON.stringify(range.message)).toBe('{"ip1":172,"ip2":16,"ip3":0,"ip4":1,"ip5":3,"ip6":254,"ipFirst":[],"fast":true}');
    expect(entryFromRequest(range)).toEqual(entryFromRequest(scanRequest('range', kFields, [])));
    expect(JSON.stringify(scanRequest('cidr', kFields, [], false).message)).not.toContain('fast');
  });

  it.each([
    ['a CIDR entry', { id: '10.0.5.0/24', IP1: '10', IP2: '0', IP3: '5', IP4: '0', CIDR: '24' }, 'cidr', { IP1: 10, IP2: 0, IP3: 5, IP4: 0, CIDR: 24 }],
    [
      'a range entry whose third number is 0',
      { id: '172.16.0.1~172.16.3.254', rangeIP1: 172, rangeIP2: 16, rangeIP3: 0, rangeIP4: 1, rangeIP5: 3, rangeIP6: 254 },
      'range',
      { rangeIP1: 172, rangeIP2: 16, rangeIP3: 0, rangeIP4: 1, rangeIP5: 3, rangeIP6: 254 },
    ],
    ['an entry with a number out of span', { id: '10.0.0.1/24', IP1: '300', IP2: '0', IP3: '0', IP4: '1', CIDR: '24' }, 'cidr', { IP1: null, CIDR: 24 }],
  ])('repeats %s with its own numbers', (_, entry, kind, fields) => {
    const target = entryTarget(entry);
    expect(target.kind).toBe(kind);
    expect(target.fields).toMatchObject(fields);
  });
});

describe('scanProblem', () => {
  it.each<[string, 'cidr' | 'range', Partial<AddressFields>, string | null, string[]]>([
    ['prefix 16', 'cidr', { CIDR: 16 }, null, []],
    ['prefix 32', 'cidr', { CIDR: 32 }, null, []],
    ['prefix 15', 'cidr', { CIDR: 15 }, 'prefix length must be at least 16', ['CIDR']],
    ['prefix 0', 'cidr', { CIDR: 0 }, 'prefix length must be at least 16', ['CIDR']],
    ['an emptied address field', 'cidr', { IP3: null }, 'Fill in every field', ['IP3']],
    ['an emptied prefix', 'cidr', { CIDR: null }, 'Fill in every field', ['CIDR']],
    ['an emptied range field', 'range', { rangeIP5: null }, 'Fill in every field', ['rangeIP5']],
    ['an emptied field of the other line', 'range', { IP1: null, CIDR: 8 }, null, []],
  ])('%s', (_, kind, change, message, fields) => {
    const problem = scanProblem(kind, { ...kFields, ...change });
    if (message === null) {
      expect(problem).toBeNull();
    } else {
      expect(problem?.message).toContain(message);
      expect(problem?.fields).toEqual(fields);
    }
  });
});

describe('fields from storage and from the host network', () => {
  it('takes the network answer into both lines', () => {
    expect(fieldsFromNetInfo(kDefaultFields, { end: '192.168.1.255', ones: 24, start: '192.168.1.0' })).toEqual({
      IP1: 192,
      IP2: 168,
      IP3: 1,
      IP4: 0,
      CIDR: 24,
      rangeIP1: 192,
      rangeIP2: 168,
      rangeIP3: 1,
      rangeIP4: 0,
      rangeIP5: 1,
      rangeIP6: 255,
    });
  });

  it.each([
    ['null data', null],
    ['no start', { end: '192.168.1.255', ones: 24 }],
    ['a start that is no address', { start: '192.168.1', end: '192.168.1.255', ones: 24 }],
    ['a prefix out of span', { start: '192.168.1.0', end: '192.168.1.255', ones: 33 }],
    ['a failure text', 'failed to get net info'],
  ])('keeps the fields for %s', (_, answer) => {
    expect(fieldsFromNetInfo(kDefaultFields, answer)).toBeNull();
  });

  it('restores stored fields and puts defaults where a stored member is no field value', () => {
    expect(fieldsFromStored({ ...kFields, IP2: null, CIDR: 40, rangeIP6: 'x' })).toEqual({
      ...kFields,
      IP2: kDefaultFields.IP2,
      CIDR: kDefaultFields.CIDR,
      rangeIP6: kDefaultFields.rangeIP6,
    });
  });
});
