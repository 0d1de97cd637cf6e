"""Key-pair logins that hand the driver a private-key object of the application's own (the
custom connection attribute 16468), run by pyodbc_child."""
import ctypes

import pyodbc

PRIV_KEY = 16468


def _libcrypto():
    crypto = ctypes.CDLL("libcrypto.so.3")
    crypto.BIO_new_mem_buf.restype = ctypes.c_void_p
    crypto.BIO_new_mem_buf.argtypes = [ctypes.c_char_p, ctypes.c_int]
    crypto.BIO_free.argtypes = [ctypes.c_void_p]
    crypto.PEM_read_bio_PrivateKey.restype = ctypes.c_void_p
    crypto.PEM_read_bio_PrivateKey.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p]
    crypto.EVP_PKEY_free.argtypes = [ctypes.c_void_p]
    return crypto


def connect_with_key_object(connection_string, pem):
    """Loads the PEM private key into an OpenSSL key object, connects with it set before the
    connect, closes, and frees the key (the driver never owns it)."""
    crypto = _libcrypto()
    bio = crypto.BIO_new_mem_buf(pem, len(pem))
    key = crypto.PEM_read_bio_PrivateKey(bio, None, None, None)
    crypto.BIO_free(bio)
    if not key:
        raise RuntimeError("the test key could not be loaded")
    try:
        pyodbc.connect(connection_string, attrs_before={PRIV_KEY: key}).close()
    finally:
        crypto.EVP_PKEY_free(key)
