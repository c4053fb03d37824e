// The address check on its own, with a resolver the test controls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { importSource } from '../test-support/bundle-source.mjs';

const guard = await importSource('src/services/page-fetch/address-guard.ts');

const resolver = (table) => async (host) => {
  if (!(host in table)) throw new Error('ENOTFOUND');
  return table[host].map((address) => ({ address, family: address.includes(':') ? 6 : 4 }));
};
const none = { pairs: new Set() };

test('public unicast only, IPv4-mapped addresses judged as IPv4', () => {
  const cases = [
    ['93.184.216.34', true],
    ['2606:2800:220:1:248:1893:25c8:1946', true],
    ['127.0.0.1', false],
    ['10.1.2.3', false],
    ['172.16.0.1', false],
    ['192.168.1.1', false],
    ['169.254.169.254', false],
    ['100.64.0.1', false],
    ['0.0.0.0', false],
    ['224.0.0.1', false],
    ['255.255.255.255', false],
    ['::1', false],
    ['::', false],
    ['fe80::1', false],
    ['fc00::1', false],
    ['ff02::1', false],
    ['::ffff:127.0.0.1', false],
    ['::ffff:10.0.0.1', false],
    ['::ffff:93.184.216.34', true],
    // The deprecated IPv4-compatible form, as [::127.0.0.1] is written in a URL, and other unassigned space.
    ['::7f00:1', false],
    ['::808:808', false],
    ['4000::1', false],
    ['not an address', false],
  ];
  for (const [address, expected] of cases) assert.equal(guard.isPublicAddress(address), expected, address);
});

test('a host with one private answer among public ones is refused; allowance and literal hosts', async () => {
  const resolve = resolver({ 'mixed.example': ['93.184.216.34', '10.0.0.5'], 'good.example': ['93.184.216.34'], 'local.test': ['127.0.0.1'] });
  await assert.rejects(guard.checkedAddress(new URL('http://mixed.example/'), resolve, none), guard.FetchRefused);
  assert.deepEqual(await guard.checkedAddress(new URL('https://good.example/'), resolve, none), { address: '93.184.216.34', family: 4 });
  await assert.rejects(guard.checkedAddress(new URL('http://local.test:8080/'), resolve, none), guard.FetchRefused);
  const allowed = { pairs: new Set(['local.test:8080']) };
  assert.equal((await guard.checkedAddress(new URL('http://local.test:8080/'), resolve, allowed)).address, '127.0.0.1');
  // The allowance names a port: another port of the same host stays refused.
  await assert.rejects(guard.checkedAddress(new URL('http://local.test:8081/'), resolve, allowed), guard.FetchRefused);
  await assert.rejects(guard.checkedAddress(new URL('http://[::ffff:7f00:1]/'), resolve, none), guard.FetchRefused);
  await assert.rejects(guard.checkedAddress(new URL('http://[::127.0.0.1]/'), resolve, none), guard.FetchRefused);
  await assert.rejects(guard.checkedAddress(new URL('http://missing.example/'), resolve, none), guard.FetchFailed);
});

test('address forms', () => {
  for (const bad of ['ftp://x.example/', 'file:///etc/passwd', 'http://u:p@x.example/', 'not a url', 'data:text/html,x']) {
    assert.throws(() => guard.checkUrlForm(bad), guard.FetchRefused, bad);
  }
  assert.equal(guard.checkUrlForm('https://x.example/a?b').hostname, 'x.example');
});
