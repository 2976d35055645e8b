// SPDX-License-Identifier: Apache-2.0
// The stored record with its protected passwords, on fake-indexeddb and Node's WebCrypto (the
// same AES-GCM the browser engine offers).
import { describe, expect, it, vi } from 'vitest';

import { changeToolData, kToolDataKey, loadToolData, saveToolData } from '../../src/lib/toolData';

function stored(): Record<string, unknown> {
  return JSON.parse(localStorage.getItem(kToolDataKey) ?? 'null') as Record<string, unknown>;
}

function clearKeyStore(): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase('kestrium-tool-keys');
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error('key store still open'));
  });
}

describe('stored record', () => {
  it('gives an empty object when nothing is stored', async () => {
    await expect(loadToolData()).resolves.toEqual({});
  });

  it('keeps passwords protected in storage and gives them back as text', async () => {
    await saveToolData({ username: 'root', password: 's3cret-1', pool1pwd: 'p-one', pool3pwd: '', hashRateLower: 80 });

    const raw = localStorage.getItem(kToolDataKey) ?? '';
    expect(raw).not.toContain('s3cret-1');
    expect(raw).not.toContain('p-one');
    expect(stored().password).toEqual({ aesGcm: expect.any(String) });
    expect(stored().pool3pwd).toEqual({ aesGcm: expect.any(String) });
    expect(stored().username).toBe('root');
    await expect(loadToolData()).resolves.toEqual({
      username: 'root',
      password: 's3cret-1',
      pool1pwd: 'p-one',
      pool3pwd: '',
      hashRateLower: 80,
    });
  });

  it('reads a record whose passwords are plain text, and protects them at the next save', async () => {
    localStorage.setItem(kToolDataKey, JSON.stringify({ username: 'admin', password: 'tulex', pool2pwd: 'x' }));
    await expect(loadToolData()).resolves.toEqual({ username: 'admin', password: 'tulex', pool2pwd: 'x' });

    await saveToolData({ password: 'tulex2' });
    expect(stored().password).toEqual({ aesGcm: expect.any(String) });
    // Not named by the save, so left as stored.
    expect(stored().pool2pwd).toBe('x');
    await expect(loadToolData()).resolves.toMatchObject({ password: 'tulex2', pool2pwd: 'x' });
  });

  it('reads a protected password as empty once the key store is gone, and protects anew', async () => {
    await saveToolData({ username: 'root', password: 'before' });
    await clearKeyStore();

    await expect(loadToolData()).resolves.toEqual({ username: 'root', password: '' });

    await saveToolData({ password: 'after' });
    await expect(loadToolData()).resolves.toEqual({ username: 'root', password: 'after' });
  });

  it('does not open a protected value moved to another member', async () => {
    await saveToolData({ password: 'moved' });
    localStorage.setItem(kToolDataKey, JSON.stringify({ pool1pwd: stored().password }));
    await expect(loadToolData()).resolves.toEqual({ pool1pwd: '' });
  });

  it('sets the given members over the stored ones and keeps the rest, unknown members too', async () => {
    localStorage.setItem(kToolDataKey, JSON.stringify({ username: 'a', ipSuffix: true, other: [1] }));
    await saveToolData({ username: 'b', historyScan: [{ id: '10.0.0.1/24' }] });
    expect(stored()).toEqual({ username: 'b', ipSuffix: true, other: [1], historyScan: [{ id: '10.0.0.1/24' }] });
  });

  it.each([
    ['not JSON', '{oops'],
    ['not an object', '[1,2]'],
    ['null', 'null'],
  ])('treats a record that is %s as empty and replaces it at the next save', async (_, text) => {
    localStorage.setItem(kToolDataKey, text);
    await expect(loadToolData()).resolves.toEqual({});
    await saveToolData({ username: 'x' });
    expect(stored()).toEqual({ username: 'x' });
  });

  it('reads members of the wrong kind as absent', async () => {
    localStorage.setItem(
      kToolDataKey,
      JSON.stringify({ username: 7, password: { other: 1 }, hashRateLower: '75', ipSuffix: 'true', historyScan: {}, temperatureLower: 70 }),
    );
    await expect(loadToolData()).resolves.toEqual({ temperatureLower: 70 });
  });

  it('lets a read see every write asked for before it, in the order asked', async () => {
    void saveToolData({ password: 'first' });
    void saveToolData({ password: 'second', username: 'u' });
    void saveToolData({ ipDefault: { IP1: 10 } });
    await expect(loadToolData()).resolves.toEqual({ password: 'second', username: 'u', ipDefault: { IP1: 10 } });
  });

  it('changes a member from its stored value without losing a concurrent change', async () => {
    const add = (id: string) =>
      changeToolData((data) => ({ historyScan: [{ id }, ...(data.historyScan ?? [])] }));
    await Promise.all([add('a'), add('b'), add('c')]);
    expect(stored().historyScan).toEqual([{ id: 'c' }, { id: 'b' }, { id: 'a' }]);
  });

  it('keeps each password of the credential list protected and gives the list back as text', async () => {
    const authList = [
      { username: 'admin', password: 'list-one' },
      { username: 'root', password: '' },
    ];
    await saveToolData({ password: 'today', authList });
    const raw = localStorage.getItem(kToolDataKey) ?? '';
    expect(raw).not.toContain('list-one');
    expect(stored().authList).toEqual([
      { username: 'admin', password: { aesGcm: expect.any(String) } },
      { username: 'root', password: { aesGcm: expect.any(String) } },
    ]);
    await expect(loadToolData()).resolves.toEqual({ password: 'today', authList });

    // A save that does not name the list keeps it; an empty list replaces it.
    await saveToolData({ username: 'u' });
    await expect(loadToolData()).resolves.toMatchObject({ authList });
    await saveToolData({ authList: [] });
    await expect(loadToolData()).resolves.toMatchObject({ authList: [] });
  });

  it.each<[string, unknown]>([
    ['a pair with a plain-text password', [{ username: 'a', password: 'plain' }]],
    ['a pair without a username', [{ password: { aesGcm: 'AAAA' } }]],
    ['a list that is not a list', { username: 'a' }],
    ['a pair that is not an object', ['a:b']],
  ])('reads %s as no list', async (_, authList) => {
    localStorage.setItem(kToolDataKey, JSON.stringify({ username: 'kept', authList }));
    await expect(loadToolData()).resolves.toEqual({ username: 'kept' });
  });

  it('does not open a pair password moved to another place of the list', async () => {
    await saveToolData({ authList: [{ username: 'a', password: 'first' }, { username: 'b', password: 'second' }] });
    const [first, second] = stored().authList as { username: string; password: unknown }[];
    localStorage.setItem(
      kToolDataKey,
      JSON.stringify({ authList: [{ ...first, password: second.password }, { ...second, password: first.password }] }),
    );
    await expect(loadToolData()).resolves.toEqual({ authList: [{ username: 'a', password: '' }, { username: 'b', password: '' }] });
  });

  it('stores no password at all when the key store cannot be used', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(indexedDB, 'open').mockImplementation(() => {
      throw new Error('no IndexedDB');
    });
    localStorage.setItem(kToolDataKey, JSON.stringify({ password: 'old' }));

    await saveToolData({ username: 'u', password: 'secret', authList: [{ username: 'a', password: 'list-secret' }] });

    expect(stored()).toEqual({ username: 'u' });
    expect(error).toHaveBeenCalled();
  });
});
