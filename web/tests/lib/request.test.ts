// SPDX-License-Identifier: Apache-2.0
import { describe, expect, it, vi } from 'vitest';

import { get, isSuccess, post, RequestError, withQuery } from '../../src/lib/request';

function stubFetch(reply: () => Promise<Response>) {
  const fetchMock = vi.fn(reply);
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

describe('withQuery', () => {
  it.each([
    ['/api/v1/version', undefined, '/api/v1/version'],
    ['/api/v1/version', {}, '/api/v1/version'],
    ['/api/v1/open', { address: 'http://192.168.1.20' }, '/api/v1/open?address=http%3A%2F%2F192.168.1.20'],
    ['/api/v1/x', { a: 'b c&d=e', n: 3 }, '/api/v1/x?a=b%20c%26d%3De&n=3'],
    ['/api/v1/x', { on: true, off: false }, '/api/v1/x?on=true&off=false'],
    ['/api/v1/x?k=1', { on: true }, '/api/v1/x?k=1&on=true'],
    ['/api/v1/x', { gone: undefined, none: null, kept: '' }, '/api/v1/x?kept='],
  ])('%s with %j gives %s', (path, query, expected) => {
    expect(withQuery(path, query)).toBe(expected);
  });
});

describe('isSuccess', () => {
  it.each([
    [{ code: 200, data: {}, message: 'OK' }, true],
    [{ code: 500, data: 'boom', message: 'ERROR' }, false],
    [{ code: '200', data: {}, message: 'OK' }, false],
    [{ data: {} }, false],
    ['200', false],
    [null, false],
  ])('%j is %s', (reply, expected) => {
    expect(isSuccess(reply)).toBe(expected);
  });
});

describe('get', () => {
  it('sends a GET with the query and gives the parsed envelope', async () => {
    const fetchMock = stubFetch(async () => new Response('{"code":200,"data":{"n":1},"message":"OK"}'));
    await expect(get('/api/v1/open', { address: 'http://10.0.0.1' })).resolves.toEqual({
      code: 200,
      data: { n: 1 },
      message: 'OK',
    });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/v1/open?address=http%3A%2F%2F10.0.0.1');
    expect(init.method).toBe('GET');
  });

  it('keeps a reply that is not JSON as text', async () => {
    stubFetch(async () => new Response('404 page not found', { status: 200 }));
    await expect(get('/x')).resolves.toBe('404 page not found');
  });

  it('gives a failure envelope as a reply, not as a failure', async () => {
    stubFetch(async () => new Response('{"code":500,"data":"no","message":"ERROR"}'));
    const reply = await get('/x');
    expect(isSuccess(reply)).toBe(false);
    expect(reply).toMatchObject({ code: 500 });
  });

  it.each([199, 300, 404, 500])('fails on HTTP status %i', async (status) => {
    // A bare stand-in: Response itself refuses statuses below 200.
    stubFetch(async () => ({ status, text: async () => '{"code":200}' }) as Response);
    const failure = await get('/x').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(RequestError);
    expect((failure as RequestError).status).toBe(status);
  });

  it('accepts every 2xx status', async () => {
    stubFetch(async () => new Response('{"code":200,"data":1,"message":"OK"}', { status: 299 }));
    await expect(get('/x')).resolves.toMatchObject({ code: 200 });
  });

  it('fails when the connection fails', async () => {
    stubFetch(async () => {
      throw new TypeError('Failed to fetch');
    });
    const failure = await get('/x').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(RequestError);
    expect((failure as RequestError).status).toBeUndefined();
    expect((failure as RequestError).message).toContain('Failed to fetch');
  });
});

describe('post', () => {
  it('sends an object as JSON with its headers and the query', async () => {
    const fetchMock = stubFetch(async () => new Response('{"code":200,"data":null,"message":"OK"}'));
    await expect(post('/api/v1/setAuthInfo', { username: 'admin', password: '' }, { n: 1 })).resolves.toMatchObject({ code: 200 });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/v1/setAuthInfo?n=1');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json;charset=UTF-8', Accept: 'application/json' });
    expect(init.body).toBe('{"username":"admin","password":""}');
  });

  it('sends form data as it is, leaving the multipart type to the browser', async () => {
    const fetchMock = stubFetch(async () => new Response('{"code":200}'));
    const form = new FormData();
    form.append('username', 'admin');
    await post('/api/v1/upgrade', form);
    const [, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(init.body).toBe(form);
    expect(init.headers).toEqual({ Accept: 'application/json' });
  });
});
