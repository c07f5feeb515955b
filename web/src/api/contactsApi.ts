// Contact list and contact requests.
import { type Contact, ContactList } from '../contract/serverContract';
import { readListError, readWriteError, statusError } from './errorReaders';
import { pathPart, readValidated, sendApiRequest } from './request';

export async function listContacts(apiBaseUrl: string, accessToken: string): Promise<Contact[]> {
  const response = await sendApiRequest(apiBaseUrl, { method: 'GET', path: '/v1/contacts', token: accessToken, accept: true });
  if (!response.ok) throw await readListError(response);
  return (await readValidated(response, ContactList)).contacts;
}

/** Answers the server's answer as sent, unvalidated. */
export async function sendContactRequest(apiBaseUrl: string, accessToken: string, username: string): Promise<unknown> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'POST',
    path: '/v1/contacts/request',
    token: accessToken,
    body: { username },
    accept: true,
  });
  if (!response.ok) throw await readWriteError(response);
  return response.json();
}

/** Answers the server's answer as sent, unvalidated. */
export async function acceptContactRequest(apiBaseUrl: string, accessToken: string, requestId: string): Promise<unknown> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'POST',
    path: `/v1/contacts/request/${pathPart(requestId)}/accept`,
    token: accessToken,
    accept: true,
  });
  if (!response.ok) throw await readWriteError(response);
  return response.json();
}

export async function rejectContactRequest(apiBaseUrl: string, accessToken: string, requestId: string): Promise<void> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'POST',
    path: `/v1/contacts/request/${pathPart(requestId)}/reject`,
    token: accessToken,
    accept: false,
  });
  if (!response.ok) throw statusError(response);
}
