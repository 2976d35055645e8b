// SPDX-License-Identifier: Apache-2.0
// The eleven address fields of the Scan tab, the requests and history entries made from them,
// and the checks that keep a scan within what the backend accepts.
import type { StoredObject } from '../../lib/toolData';

export const kCidrFieldNames = ['IP1', 'IP2', 'IP3', 'IP4', 'CIDR'] as const;
export const kRangeFieldNames = ['rangeIP1', 'rangeIP2', 'rangeIP3', 'rangeIP4', 'rangeIP5', 'rangeIP6'] as const;

export type FieldName = (typeof kCidrFieldNames)[number] | (typeof kRangeFieldNames)[number];
// An emptied field is null.
export type AddressFields = Record<FieldName, number | null>;
export type ScanKind = 'cidr' | 'range';

export const kDefaultFields: AddressFields = {
  IP1: 192,
  IP2: 168,
  IP3: 1,
  IP4: 1,
  CIDR: 24,
  rangeIP1: 192,
  rangeIP2: 168,
  rangeIP3: 1,
  rangeIP4: 1,
  rangeIP5: 1,
  rangeIP6: 255,
};

// The backend refuses networks of more than 65,536 addresses.
export const kSmallestPrefix = 16;

export function fieldMax(name: FieldName): number {
  return name === 'CIDR' ? 32 : 255;
}

// A whole number within the field's span (a text holding one counts), or null.
export function fieldValue(name: FieldName, value: unknown): number | null {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof number === 'number' && Number.isInteger(number) && number >= 0 && number <= fieldMax(name)
    ? number
    : null;
}

// Stored fields as last set; a member that is not a field value takes its built-in default.
export function fieldsFromStored(stored: StoredObject): AddressFields {
  const fields = { ...kDefaultFields };
  for (const name of Object.keys(fields) as FieldName[]) {
    fields[name] = fieldValue(name, stored[name]) ?? kDefaultFields[name];
  }
  return fields;
}

function octets(address: unknown): number[] | null {
  if (typeof address !== 'string') return null;
  const parts = address.split('.').map((part) => fieldValue('IP1', part));
  return parts.length === 4 && parts.every((part) => part !== null) ? (parts as number[]) : null;
}

// The host's network from GET /api/v1/netInfo: both lines start at the network's first address;
// the range ends at its last. Null when the answer does not describe a network.
export function fieldsFromNetInfo(fields: AddressFields, netInfo: unknown): AddressFields | null {
  if (typeof netInfo !== 'object' || netInfo === null) return null;
  const { start, end, ones } = netInfo as StoredObject;
  const first = octets(start);
  const last = octets(end);
  const prefix = fieldValue('CIDR', ones);
  if (!first || !last || prefix === null) return null;
  return {
    ...fields,
    IP1: first[0],
    IP2: first[1],
    IP3: first[2],
    IP4: first[3],
    CIDR: prefix,
    rangeIP1: first[0],
    rangeIP2: first[1],
    rangeIP3: first[2],
    rangeIP4: first[3],
    rangeIP5: last[2],
    rangeIP6: last[3],
  };
}

export interface ScanProblem {
  message: string;
  fields: FieldName[];
}

// Why a scan of this kind cannot start with these fields, and which fields are at fault; null
// when it can start.
export function scanProblem(kind: ScanKind, fields: AddressFields): ScanProblem | null {
  const names = kind === 'cidr' ? kCidrFieldNames : kRangeFieldNames;
  const empty = names.filter((name) => fields[name] === null);
  if (empty.length > 0) return { message: 'Fill in every field of this line to scan.', fields: empty };
  if (kind === 'cidr' && (fields.CIDR ?? 0) < kSmallestPrefix) {
    return {
      message: `The prefix length must be at least ${kSmallestPrefix}: at most 65,536 addresses are scanned at once.`,
      fields: ['CIDR'],
    };
  }
  return null;
}

export function cidrHost(fields: AddressFields): string {
  return `${fields.IP1}.${fields.IP2}.${fields.IP3}.${fields.IP4}/${fields.CIDR}`;
}

// "fast" is sent only for a fast scan: without it the server scans as it always has.
export type ScanRequest =
  | { path: '/ws/wsCIDR'; message: { host: string; ipFirst: string[]; fast?: true } }
  | {
      path: '/ws/wsRangeScan';
      message: { ip1: number; ip2: number; ip3: number; ip4: number; ip5: number; ip6: number; ipFirst: string[]; fast?: true };
    };

// Call only when scanProblem found nothing.
export function scanRequest(kind: ScanKind, fields: AddressFields, ipFirst: string[], fast = false): ScanRequest {
  const speed = fast ? { fast: true as const } : {};
  if (kind === 'cidr') return { path: '/ws/wsCIDR', message: { host: cidrHost(fields), ipFirst, ...speed } };
  const [ip1, ip2, ip3, ip4, ip5, ip6] = kRangeFieldNames.map((name) => fields[name] ?? 0);
  return { path: '/ws/wsRangeScan', message: { ip1, ip2, ip3, ip4, ip5, ip6, ipFirst, ...speed } };
}
