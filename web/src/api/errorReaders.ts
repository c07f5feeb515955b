// How each group of endpoints turns an error answer into an error value.
import { CallsApiError, KeysApiError } from './apiErrors';
import type { BridgedResponse } from './bridgedFetch';

type JsonRecord = Record<string, unknown>;

/** The body parsed as a JSON object, or undefined when it is not JSON; other JSON counts as {}. */
export function parseJsonRecord(text: string): JsonRecord | undefined {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  return asRecord(value);
}

/** A JSON object as a record; any other JSON value counts as the empty record. */
export function asRecord(value: unknown): JsonRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as JsonRecord) : {};
}

function textField(record: JsonRecord, key: string): string | undefined {
  const value = record[key];
  return typeof value === 'string' ? value : undefined;
}

function nonEmptyField(record: JsonRecord, key: string): string | undefined {
  const value = textField(record, key);
  return value === undefined || value === '' ? undefined : value;
}

const httpStatusText = (status: number) => `HTTP ${String(status)}`;

export async function readKeysError(response: BridgedResponse): Promise<KeysApiError> {
  let code = 'request_error';
  let message = httpStatusText(response.status);
  const text = await response.text();
  if (text !== '') {
    const record = parseJsonRecord(text);
    if (record === undefined) {
      message = text;
    } else {
      code = textField(record, 'code') ?? code;
      message = textField(record, 'message') ?? message;
    }
  }
  return new KeysApiError(code, message, response.status);
}

export async function readCallsError(response: BridgedResponse): Promise<CallsApiError> {
  const text = await response.text();
  let code = 'request_error';
  let message = text === '' ? httpStatusText(response.status) : text;
  if (text !== '') {
    const record = parseJsonRecord(text);
    if (record !== undefined) {
      code = nonEmptyField(record, 'code') ?? code;
      message = nonEmptyField(record, 'message') ?? message;
    }
  }
  return new CallsApiError(code, message, response.status);
}

/** The two list reads: the body text, or "HTTP <status>" for an empty body. */
export async function readListError(response: BridgedResponse): Promise<Error> {
  const text = await response.text();
  return new Error(text === '' ? httpStatusText(response.status) : text);
}

/** Every other endpoint: the body's message, else its code, else "HTTP <status>". */
export async function readWriteError(response: BridgedResponse): Promise<Error> {
  const record = parseJsonRecord(await response.text()) ?? {};
  return new Error(nonEmptyField(record, 'message') ?? nonEmptyField(record, 'code') ?? httpStatusText(response.status));
}

/** Endpoints that read no error body. */
export function statusError(response: BridgedResponse): Error {
  return new Error(httpStatusText(response.status));
}
