"""A small writer of ISO 5436-2 (X3P) archives for the tests, on zipfile."""

import hashlib
import struct
import zipfile


def md5(data):
    return hashlib.md5(data).hexdigest()


def main_xml(size_x, *, feature="PRF", size_y=1, cx="<AxisType>I</AxisType><Increment>1e-06</Increment>"
             "<Offset>0</Offset>", cz_type="D", data_link=None, data_list=None, root="ISO5436_2", valid_link=None):
    """The record: incremental x by default, heights of type cz_type, point data linked or listed
    (data_link: their MD5, or "" for none), with valid_link the validity map's MD5."""
    if data_list is not None:
        record3_data = "<DataList>" + "".join(f"<Datum>{d}</Datum>" for d in data_list) + "</DataList>"
    else:
        record3_data = (
            "<DataLink><PointDataLink>bindata/data.bin</PointDataLink>"
            + (f"<MD5ChecksumPointData>{data_link}</MD5ChecksumPointData>" if data_link else "")
            + (f"<ValidPointsLink>bindata/valid.bin</ValidPointsLink>"
               f"<MD5ChecksumValidPoints>{valid_link}</MD5ChecksumValidPoints>" if valid_link else "")
            + "</DataLink>"
        )
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<p:{root} xmlns:p="http://www.opengps.eu/2008/ISO5436_2">'
        f"<Record1><Revision>ISO5436 - 2000</Revision><FeatureType>{feature}</FeatureType><Axes>"
        f"<CX>{cx}</CX><CY><AxisType>I</AxisType><Increment>1e-06</Increment><Offset>0</Offset></CY>"
        f"<CZ><AxisType>A</AxisType><DataType>{cz_type}</DataType><Increment>1</Increment><Offset>0</Offset></CZ>"
        "</Axes></Record1>"
        f"<Record3><MatrixDimension><SizeX>{size_x}</SizeX><SizeY>{size_y}</SizeY><SizeZ>1</SizeZ>"
        f"</MatrixDimension>{record3_data}</Record3>"
        f"<Record4><ChecksumFile>md5checksum.hex</ChecksumFile></Record4></p:{root}>\n"
    ).encode()


def valid_bits(valid):
    """One bit a point, least significant first; 0 for a point not measured."""
    bits = bytearray((len(valid) + 7) // 8)
    for i, ok in enumerate(valid):
        if ok:
            bits[i // 8] |= 1 << (i % 8)
    return bytes(bits)


def write_x3p(path, heights, *, x=None, step=1e-6, feature="PRF", rows=1, folder="", wrong_data_sum=False,
              wrong_xml_sum=False, root="ISO5436_2", data_sum=True, valid=None):
    """Heights in metres as doubles; with x, an absolute x axis of those values. The checksum file
    can be wrong for main.xml, the root element named otherwise, the data's checksum left out; with
    valid (a truth value a point, row after row), a validity map."""
    if x is None:
        points = struct.pack(f"<{len(heights)}d", *heights)
        cx = f"<AxisType>I</AxisType><Increment>{step!r}</Increment><Offset>0</Offset>"
    else:
        points = b"".join(struct.pack("<dd", a, b) for a, b in zip(x, heights))
        cx = "<AxisType>A</AxisType><DataType>D</DataType><Increment>1</Increment><Offset>0</Offset>"
    link = ("0" * 32 if wrong_data_sum else md5(points)) if data_sum else ""
    bits = valid_bits(valid) if valid is not None else None
    record = main_xml(len(heights) // rows, feature=feature, size_y=rows, cx=cx, data_link=link, root=root,
                      valid_link=md5(bits) if bits is not None else None)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        if folder:
            archive.writestr(f"__MACOSX/{folder}._main.xml", b"resource fork")
        archive.writestr(folder + "main.xml", record)
        record_sum = "f" * 32 if wrong_xml_sum else md5(record)
        archive.writestr(folder + "md5checksum.hex", f"{record_sum} *main.xml\n")
        archive.writestr(folder + "bindata/data.bin", points)
        if bits is not None:
            archive.writestr(folder + "bindata/valid.bin", bits)
    return str(path)
