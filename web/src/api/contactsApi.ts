// Contact list and contact requests.
import { type Contact, ContactList } from '../contract/serverContract';
import { readListError, readWriteError, statusError } from './errorReaders';
import { fetchValidated, pathPart, sendChecked } from './request';

export async function listContacts(apiBaseUrl: string, accessToken: string): Promise<Contact[]> {
  const call = { method: 'GET', path: '/v1/contacts', token: accessToken };
  return (await fetchValidated(apiBaseUrl, call, readListError, ContactList)).contacts;
}

/** Answers the server's answer as sent, unvalidated. */
export async function sendContactRequest(apiBaseUrl: string, accessToken: string, username: string): Promise<unknown> {
  const call = { method: 'POST', path: '/v1/contacts/request', token: accessToken, body: { username }, accept: true };
  return (await sendChecked(apiBaseUrl, call, readWriteError)).json();
}

/** Answers the server's answer as sent, unvalidated. */
export async function acceptContactRequest(apiBaseUrl: string, accessToken: string, requestId: string): Promise<unknown> {
  const call = { method: 'POST', path: `/v1/contacts/request/${pathPart(requestId)}/accept`, token: accessToken, accept: true };
  return (await sendChecked(apiBaseUrl, call, readWriteError)).json();
}

export async function rejectContactRequest(apiBaseUrl: string, accessToken: string, requestId: string): Promise<void> {
  const call = { method: 'POST', path: `/v1/contacts/request/${pathPart(requestId)}/reject`, token: accessToken, accept: false };
  await sendChecked(apiBaseUrl, call, statusError);
}
