import { errorReportHost } from './errorReportAddress';

/** The error-report address built into this page; empty in development and test builds (nothing is sent). */
export const errorReportDsn: string = (typeof __TESSARIND_ERROR_REPORT_DSN__ === 'string' ? __TESSARIND_ERROR_REPORT_DSN__ : '').trim();

const errorReportOrigin: string = typeof __TESSARIND_ERROR_REPORT_ORIGIN__ === 'string' ? __TESSARIND_ERROR_REPORT_ORIGIN__ : '';

/** The error-report server's host as the consent and diagnostics texts name it. */
export const errorReportHostName: string = errorReportHost(errorReportDsn, errorReportOrigin);
