// SPDX-License-Identifier: Apache-2.0
// The page's one stored record: local storage entry "kestrium-tool-data", the JSON text of one
// object. Password members, and the password of each pair of authList, are kept protected (see
// secretBox.ts); loadToolData gives them back as text and saveToolData protects them again. Every
// read and write of the record takes its turn in one queue, so a read always sees the writes asked
// for before it and two writes never undo each other. Neither function rejects: storage trouble
// is written to the console and the page goes on.
import type { CredentialPair } from './credentials';
import { isSealed, openAll, sealAll, type Sealed } from './secretBox';

export const kToolDataKey = 'kestrium-tool-data';

export type StoredObject = Record<string, unknown>;

export interface ToolData {
  username?: string;
  password?: string;
  // The further device credential pairs, tried in turn after username and password.
  authList?: CredentialPair[];
  hashRateLower?: number;
  temperatureLower?: number;
  temperatureUpper?: number;
  pool1url?: string;
  pool1user?: string;
  pool1pwd?: string;
  pool2url?: string;
  pool2user?: string;
  pool2pwd?: string;
  pool3url?: string;
  pool3user?: string;
  pool3pwd?: string;
  ipSuffix?: boolean;
  fastScan?: boolean;
  // minutes between automatic refreshes, 0 for none
  autoRefresh?: number;
  ipDefault?: StoredObject;
  historyScan?: StoredObject[];
  historyIpReport?: StoredObject[];
  // The last staged firmware rollouts, newest first (features/rollout/rolloutHistory.ts).
  historyRollout?: StoredObject[];
}

type Member = keyof ToolData;

const kPasswordMembers: readonly Member[] = ['password', 'pool1pwd', 'pool2pwd', 'pool3pwd'];

export function isStoredObject(value: unknown): value is StoredObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const isText = (value: unknown) => typeof value === 'string';
const isNumber = (value: unknown) => typeof value === 'number' && Number.isFinite(value);
const isObjectList = (value: unknown) => Array.isArray(value) && value.every(isStoredObject);
const isPairList = (value: unknown) =>
  Array.isArray(value) && value.every((pair) => isStoredObject(pair) && isText(pair.username) && isText(pair.password));

// What a member must hold to be read; a member of another kind is read as absent.
const kMemberChecks: Record<Member, (value: unknown) => boolean> = {
  username: isText,
  password: isText,
  authList: isPairList,
  hashRateLower: isNumber,
  temperatureLower: isNumber,
  temperatureUpper: isNumber,
  pool1url: isText,
  pool1user: isText,
  pool1pwd: isText,
  pool2url: isText,
  pool2user: isText,
  pool2pwd: isText,
  pool3url: isText,
  pool3user: isText,
  pool3pwd: isText,
  ipSuffix: (value) => typeof value === 'boolean',
  fastScan: (value) => typeof value === 'boolean',
  autoRefresh: isNumber,
  ipDefault: isStoredObject,
  historyScan: isObjectList,
  historyIpReport: isObjectList,
  historyRollout: isObjectList,
};

// The stored object as it is; a missing, unreadable or non-object record counts as empty (and is
// replaced at the next save).
function readStored(): StoredObject {
  const text = localStorage.getItem(kToolDataKey);
  if (text === null) return {};
  try {
    const value: unknown = JSON.parse(text);
    return isStoredObject(value) ? value : {};
  } catch {
    return {};
  }
}

let queueTail: Promise<unknown> = Promise.resolve();

function inTurn<T>(operation: () => Promise<T>): Promise<T> {
  const result = queueTail.then(operation);
  queueTail = result.catch(() => undefined);
  return result;
}

// The name a pair's password is protected under: its place in the list.
const pairPasswordName = (index: number) => `authList.${index}.password`;

async function readRecord(): Promise<ToolData> {
  const stored = readStored();
  const sealed: Record<string, Sealed> = {};
  for (const member of kPasswordMembers) {
    const value = stored[member];
    if (isSealed(value)) sealed[member] = value;
  }
  const pairs: unknown[] | undefined = Array.isArray(stored.authList) ? stored.authList : undefined;
  const pairMember = (index: number, member: string) => {
    const pair = pairs?.[index];
    return isStoredObject(pair) ? pair[member] : undefined;
  };
  pairs?.forEach((_, index) => {
    const password = pairMember(index, 'password');
    if (isSealed(password)) sealed[pairPasswordName(index)] = password;
  });
  const opened = await openAll(sealed);
  const merged: StoredObject = { ...stored, ...opened };
  // Only protected pair passwords are read: a list holding any other is read as absent.
  if (pairs) {
    merged.authList = pairs.map((_, index) => ({ username: pairMember(index, 'username'), password: opened[pairPasswordName(index)] }));
  }
  const data: StoredObject = {};
  for (const member of Object.keys(kMemberChecks) as Member[]) {
    if (kMemberChecks[member](merged[member])) data[member] = merged[member];
  }
  return data as ToolData;
}

async function writeRecord(members: ToolData): Promise<void> {
  const plain: Record<string, string> = {};
  for (const member of kPasswordMembers) {
    const value = members[member];
    if (typeof value === 'string') plain[member] = value;
  }
  members.authList?.forEach((pair, index) => {
    plain[pairPasswordName(index)] = pair.password;
  });
  let sealed: Record<string, Sealed | undefined>;
  try {
    sealed = await sealAll(plain);
  } catch (error) {
    // Without the key store a password is not kept at all rather than kept in the clear.
    console.error('protecting the stored passwords failed; they are not stored:', error);
    sealed = Object.fromEntries(Object.keys(plain).map((member) => [member, undefined]));
  }
  const sealedPasswords = Object.fromEntries(kPasswordMembers.filter((member) => member in sealed).map((member) => [member, sealed[member]]));
  const record: StoredObject = { ...readStored(), ...members, ...sealedPasswords };
  if (members.authList) {
    const list = members.authList.map((pair, index) => ({ username: pair.username, password: sealed[pairPasswordName(index)] }));
    record.authList = list.every((pair) => pair.password !== undefined) ? list : undefined;
  }
  localStorage.setItem(kToolDataKey, JSON.stringify(record));
}

export function loadToolData(): Promise<ToolData> {
  return inTurn(readRecord).catch((error: unknown) => {
    console.error('reading the stored record failed:', error);
    return {};
  });
}

// Sets `members` over the stored record; members that it does not name are kept as stored.
export function saveToolData(members: ToolData): Promise<void> {
  return inTurn(() => writeRecord(members)).catch((error: unknown) => {
    console.error('writing the stored record failed:', error);
  });
}

// Saves the members that `change` makes from the stored record, with no other read or write in
// between; gives what it saved.
export function changeToolData(change: (data: ToolData) => ToolData): Promise<ToolData> {
  return inTurn(async () => {
    const members = change(await readRecord());
    await writeRecord(members);
    return members;
  }).catch((error: unknown) => {
    console.error('changing the stored record failed:', error);
    return {};
  });
}
