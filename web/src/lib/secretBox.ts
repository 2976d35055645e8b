// SPDX-License-Identifier: Apache-2.0
// Protects the passwords of the stored record: AES-GCM under a key that never leaves the browser
// engine. The key is a non-extractable CryptoKey kept in this page's IndexedDB, so the text in
// local storage alone does not give a password away. A protected value is the object
// {aesGcm: base64 of the 12-byte IV followed by the ciphertext}; a plain string is never one, which
// tells protected values from the plain-text passwords of older records.

const kDatabase = 'kestrium-tool-keys';
const kStore = 'keys';
const kKeyId = 'tool-data';
const kIvBytes = 12;

export interface Sealed {
  aesGcm: string;
}

export function isSealed(value: unknown): value is Sealed {
  return typeof value === 'object' && value !== null && typeof (value as Sealed).aesGcm === 'string';
}

function settled<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function withDatabase<T>(use: (db: IDBDatabase) => Promise<T>): Promise<T> {
  const opening = indexedDB.open(kDatabase, 1);
  opening.onupgradeneeded = () => opening.result.createObjectStore(kStore);
  const db = await settled(opening);
  try {
    return await use(db);
  } finally {
    // An open connection would block the key store being deleted or upgraded elsewhere.
    db.close();
  }
}

function storedKey(db: IDBDatabase): Promise<CryptoKey | undefined> {
  return settled(db.transaction(kStore).objectStore(kStore).get(kKeyId) as IDBRequest<CryptoKey | undefined>);
}

// Keeps `candidate` unless another page stored a key first; the check and the write share one
// transaction, so two pages starting at once end up with the same key.
function keepFirstKey(db: IDBDatabase, candidate: CryptoKey): Promise<CryptoKey> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(kStore, 'readwrite');
    const store = tx.objectStore(kStore);
    let chosen = candidate;
    const existing = store.get(kKeyId) as IDBRequest<CryptoKey | undefined>;
    existing.onsuccess = () => {
      if (existing.result) chosen = existing.result;
      else store.add(candidate, kKeyId);
    };
    tx.oncomplete = () => resolve(chosen);
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error);
  });
}

function keyForSealing(): Promise<CryptoKey> {
  return withDatabase(async (db) => {
    const key = await storedKey(db);
    if (key) return key;
    const fresh = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    return keepFirstKey(db, fresh);
  });
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The member name is bound to the ciphertext, so a protected value moved to another member
// does not open.
function additionalData(member: string): Uint8Array<ArrayBuffer> {
  return new TextEncoder().encode(member) as Uint8Array<ArrayBuffer>;
}

// Protects each text under its member name. Rejects when the key store cannot be used.
export async function sealAll(texts: Record<string, string>): Promise<Record<string, Sealed>> {
  const names = Object.keys(texts);
  if (names.length === 0) return {};
  const key = await keyForSealing();
  const sealed: Record<string, Sealed> = {};
  for (const name of names) {
    const iv = crypto.getRandomValues(new Uint8Array(kIvBytes));
    const cipher = await crypto.subtle.encrypt(
      { name: 'AES-GCM', iv, additionalData: additionalData(name) },
      key,
      new TextEncoder().encode(texts[name]) as Uint8Array<ArrayBuffer>,
    );
    const joined = new Uint8Array(kIvBytes + cipher.byteLength);
    joined.set(iv);
    joined.set(new Uint8Array(cipher), kIvBytes);
    sealed[name] = { aesGcm: toBase64(joined) };
  }
  return sealed;
}

// Opens each protected value; one that cannot be opened (key store cleared, value damaged or
// moved) reads as the empty text.
export async function openAll(sealed: Record<string, Sealed>): Promise<Record<string, string>> {
  const names = Object.keys(sealed);
  if (names.length === 0) return {};
  const key = await withDatabase(storedKey).catch(() => undefined);
  const texts: Record<string, string> = {};
  for (const name of names) {
    texts[name] = key ? await openOne(key, name, sealed[name]) : '';
  }
  return texts;
}

async function openOne(key: CryptoKey, name: string, sealed: Sealed): Promise<string> {
  try {
    const joined = fromBase64(sealed.aesGcm);
    const plain = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: joined.subarray(0, kIvBytes), additionalData: additionalData(name) },
      key,
      joined.subarray(kIvBytes),
    );
    return new TextDecoder().decode(plain);
  } catch {
    return '';
  }
}
