import { describe, expect, it } from 'vitest';
import { errorReportDsnProblem, errorReportHost } from './errorReportAddress';

const KEY = '0123456789abcdef0123456789abcdef';

describe('the error-report address a build may use', () => {
  it.each([
    ['', 'https://errors.tessarind.app', null],
    [`https://${KEY}@errors.tessarind.app/7`, 'https://errors.tessarind.app', null],
    [`  https://${KEY}@errors.tessarind.app/7  `, 'https://errors.tessarind.app/', null],
    [`https://${KEY}@errors.tessarind.test/1`, 'https://errors.tessarind.app', 'points to https://errors.tessarind.test'],
    [`https://${KEY}@errors.tessarind.app/7`, '', 'admits only'],
    [`http://${KEY}@errors.tessarind.app/7`, 'https://errors.tessarind.app', 'must read'],
    [`https://${KEY.toUpperCase()}@errors.tessarind.app/7`, 'https://errors.tessarind.app', 'must read'],
    [`https://${KEY}@errors.tessarind.app/project`, 'https://errors.tessarind.app', 'must read'],
  ])('%j with policy origin %j', (dsn, origin, problem) => {
    const found = errorReportDsnProblem(dsn, origin);
    if (problem === null) expect(found).toBeNull();
    else expect(found).toContain(problem);
  });

  it('names the host of the address, else of the policy origin', () => {
    expect(errorReportHost(`https://${KEY}@errors.tessarind.test/1`, 'https://errors.tessarind.app')).toBe('errors.tessarind.test');
    expect(errorReportHost('', 'https://errors.tessarind.app')).toBe('errors.tessarind.app');
    expect(errorReportHost('', '')).toBe('');
  });
});
