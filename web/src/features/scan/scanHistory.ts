// SPDX-License-Identifier: Apache-2.0
// The scan history of the stored record (historyScan), newest first, each id once. A CIDR entry
// holds its network's numbers as texts and an id with "/"; a range entry holds the six range
// numbers and an id with "~".
import { changeToolData, type StoredObject } from '../../lib/toolData';
import { uniqueBy } from '../../lib/uniqueBy';
import {
  fieldValue,
  kCidrFieldNames,
  kRangeFieldNames,
  type AddressFields,
  type ScanKind,
  type ScanRequest,
} from './addressFields';

export type ScanEntry = StoredObject & { id: string };

export function storedEntries(history: StoredObject[] | undefined): ScanEntry[] {
  return (history ?? []).filter((entry): entry is ScanEntry => typeof entry.id === 'string');
}

export function entryKind(entry: ScanEntry): ScanKind {
  return entry.CIDR !== undefined && entry.CIDR !== null && entry.CIDR !== '' ? 'cidr' : 'range';
}

export function entryFromRequest(request: ScanRequest): ScanEntry {
  if (request.path === '/ws/wsCIDR') {
    const { host } = request.message;
    const [IP1, IP2, IP3, IP4, CIDR] = host.split(/[./]/);
    return { id: host, IP1, IP2, IP3, IP4, CIDR };
  }
  const { ip1, ip2, ip3, ip4, ip5, ip6 } = request.message;
  return {
    id: `${ip1}.${ip2}.${ip3}.${ip4}~${ip1}.${ip2}.${ip5}.${ip6}`,
    rangeIP1: ip1,
    rangeIP2: ip2,
    rangeIP3: ip3,
    rangeIP4: ip4,
    rangeIP5: ip5,
    rangeIP6: ip6,
  };
}

export function entryText(entry: ScanEntry): string {
  const e = (name: string) => String(entry[name] ?? '');
  return entryKind(entry) === 'cidr'
    ? `${e('IP1')}.${e('IP2')}.${e('IP3')}.${e('IP4')}/${e('CIDR')}`
    : `${e('rangeIP1')}.${e('rangeIP2')}.${e('rangeIP3')}.${e('rangeIP4')}~${e('rangeIP1')}.${e('rangeIP2')}.${e('rangeIP5')}.${e('rangeIP6')}`;
}

// The kind of scan an entry repeats (by its id) and the fields of that kind it sets.
export function entryTarget(entry: ScanEntry): { kind: ScanKind; fields: Partial<AddressFields> } {
  const kind: ScanKind = entry.id.includes('/') ? 'cidr' : 'range';
  const names = kind === 'cidr' ? kCidrFieldNames : kRangeFieldNames;
  const fields: Partial<AddressFields> = {};
  for (const name of names) fields[name] = fieldValue(name, entry[name]);
  return { kind, fields };
}

export async function recordScan(entry: ScanEntry): Promise<ScanEntry[]> {
  const saved = await changeToolData((data) => ({
    historyScan: uniqueBy([entry, ...storedEntries(data.historyScan)], 'id'),
  }));
  return storedEntries(saved.historyScan);
}

export async function deleteScan(id: string): Promise<ScanEntry[]> {
  const saved = await changeToolData((data) => ({
    historyScan: storedEntries(data.historyScan).filter((entry) => entry.id !== id),
  }));
  return storedEntries(saved.historyScan);
}
