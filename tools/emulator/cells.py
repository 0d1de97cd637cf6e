"""Rows of a result as the JSON text of the service's cells, encoded column by column.

Columns without a known type take the kind their values show; a later batch may widen it
(integers, then numbers, then text), and every text already sent stays valid for the wider kind.
"""

import database
import servicetypes

INFERRED_ENCODERS = {kind: servicetypes.cell_encoder(service_type)
                     for kind, service_type in servicetypes.INFERRED.items()}


NONE = type(None)


class RowEncoder:
    def __init__(self, columns):
        self._columns = columns
        self._encoders = [servicetypes.cell_encoder(column.type) if column.type else None
                          for column in columns]
        self._kinds = [None] * len(columns)

    def encode(self, rows):
        """The JSON texts of these rows ("[...]" each). Raises ServiceError for a value its
        column's type cannot hold."""
        encoded = []
        for index, values in enumerate(zip(*rows)):
            value_types = set(map(type, values))
            has_null = NONE in value_types
            value_types.discard(NONE)
            service_type = self._columns[index].type
            if service_type is None:
                kind = database.widen(self._kinds[index], value_types)
                self._kinds[index] = kind
                service_type = servicetypes.INFERRED[kind or "text"]
            encode = (servicetypes.fast_encoder(service_type, value_types)
                      or self._encoders[index] or INFERRED_ENCODERS[service_type.kind])
            if has_null:
                encoded.append(["null" if value is None else encode(value) for value in values])
            else:
                encoded.append(map(encode, values))
        return list(map("[%s]".__mod__, map(",".join, zip(*encoded))))

    def rowtype(self):
        return [servicetypes.rowtype_entry(
                    column.name, column.type or servicetypes.INFERRED[kind or "text"],
                    column.nullable)
                for column, kind in zip(self._columns, self._kinds)]
