// SPDX-License-Identifier: Apache-2.0
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { kDefaultSettings, useSetting } from '../../src/app/setting';
import { showVersionInTitle, startPage } from '../../src/app/startPage';
import { saveToolData } from '../../src/lib/toolData';
import { resetStores } from '../support/stores';

// document.title trims what it reads back; the title element holds the text as set.
function titleText(): string | null | undefined {
  return document.querySelector('title')?.textContent;
}

describe('showVersionInTitle', () => {
  beforeEach(() => {
    document.title = 'before';
  });

  it('shows the version once the backend answers with code 200', async () => {
    let answer!: (r: Response) => void;
    const fetchMock = vi.fn(() => new Promise<Response>((resolve) => (answer = resolve)));
    vi.stubGlobal('fetch', fetchMock);

    const started = showVersionInTitle();
    expect(titleText()).toBe('Kestrium Tool ');
    answer(new Response('{"code":200,"data":{"version":"V0.3.6-20220713"},"message":"OK"}'));
    await started;

    expect(titleText()).toBe('Kestrium Tool V0.3.6-20220713');
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0]).toEqual(['/api/v1/version', expect.objectContaining({ method: 'GET' })]);
  });

  it.each<[string, () => Promise<Response>]>([
    ['a failure envelope', async () => new Response('{"code":500,"data":"x","message":"ERROR"}')],
    ['an envelope without a version', async () => new Response('{"code":200,"data":{},"message":"OK"}')],
    ['a version that is no text', async () => new Response('{"code":200,"data":{"version":3},"message":"OK"}')],
    ['a reply that is not JSON', async () => new Response('404 page not found')],
    ['HTTP status 500', async () => new Response('', { status: 500 })],
    [
      'no connection',
      async () => {
        throw new TypeError('Failed to fetch');
      },
    ],
  ])('keeps the bare title after %s', async (_, reply) => {
    vi.stubGlobal('fetch', vi.fn(reply));
    await expect(showVersionInTitle()).resolves.toBeUndefined();
    expect(titleText()).toBe('Kestrium Tool ');
  });
});

describe('startPage', () => {
  beforeEach(resetStores);

  function stubBackend() {
    const fetchMock = vi.fn(async (url: string) =>
      new Response(url === '/api/v1/version' ? '{"code":200,"data":{"version":"V1"},"message":"OK"}' : '{"code":200,"data":null,"message":"OK"}'),
    );
    vi.stubGlobal('fetch', fetchMock);
    return () => {
      const call = fetchMock.mock.calls.find(([url]) => url === '/api/v1/setAuthInfo') as unknown as [string, RequestInit] | undefined;
      return call && JSON.parse(String(call[1].body));
    };
  }

  it.each<[string, Record<string, unknown> | null, unknown]>([
    ['nothing stored', null, { username: 'admin', password: 'tulex' }],
    ['a record without username', { password: 'pw' }, { username: 'admin', password: 'pw' }],
    ['an empty username', { username: '', password: 'pw' }, { username: '', password: 'pw' }],
    ['an empty password', { username: 'root', password: '' }, { username: 'root', password: '' }],
  ])('sends the credentials with %s', async (_, record, sent) => {
    if (record) localStorage.setItem('kestrium-tool-data', JSON.stringify(record));
    const sentCredentials = stubBackend();
    await startPage();
    expect(sentCredentials()).toEqual(sent);
  });

  it('sends the protected password as text', async () => {
    await saveToolData({ username: 'root', password: 'kept-secret' });
    const sentCredentials = stubBackend();
    await startPage();
    expect(sentCredentials()).toEqual({ username: 'root', password: 'kept-secret' });
  });

  const kWhole = { username: 'root', password: 'pw', hashRateLower: 90, temperatureLower: 60, temperatureUpper: 85 };

  it.each<[string, Record<string, unknown>, boolean]>([
    ['a whole record', kWhole, true],
    ['hashRateLower 0', { ...kWhole, hashRateLower: 0 }, false],
    ['temperatureUpper 0', { ...kWhole, temperatureUpper: 0 }, false],
    ['an empty username', { ...kWhole, username: '' }, false],
    ['no password', { ...kWhole, password: undefined }, false],
  ])('restores the settings from %s: %s', async (_, record, restored) => {
    localStorage.setItem('kestrium-tool-data', JSON.stringify(record));
    stubBackend();
    await startPage();
    const { username, password, hashRateLower, temperatureLower, temperatureUpper } = useSetting.getState();
    expect({ username, password, hashRateLower, temperatureLower, temperatureUpper }).toEqual(restored ? kWhole : kDefaultSettings);
  });

  it.each<[string, Record<string, unknown>, unknown]>([
    ['nothing stored', {}, []],
    ['a stored list', { authList: [{ username: 'root', password: 'listed' }] }, [{ username: 'root', password: 'listed' }]],
  ])('sends the credential list with %s', async (_, record, list) => {
    await saveToolData(record);
    const fetchMock = vi.fn(async () => new Response('{"code":200,"data":null,"message":"OK"}'));
    vi.stubGlobal('fetch', fetchMock);
    await startPage();
    const call = (fetchMock.mock.calls as unknown as [string, RequestInit][]).find(([url]) => url === '/api/v1/setAuthList');
    expect(call && JSON.parse(String(call[1].body))).toEqual({ list });
  });

  it('goes on quietly when the backend is not there', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    await expect(startPage()).resolves.toBeUndefined();
    expect(titleText()).toBe('Kestrium Tool ');
  });
});
