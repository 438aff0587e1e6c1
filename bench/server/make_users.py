#!/usr/bin/env python3
"""Writes N user records like the app's (signup form) as a JSON list, and the same list
wrapped for json-server."""
import json
import sys

n = int(sys.argv[1])
out_list, out_db = sys.argv[2], sys.argv[3]
users = []
for i in range(1, n + 1):
    users.append({
        "id": str(100000 + i),
        "name": f"user {i}",
        "email": f"user{i}@example.org",
        "mobile": f"61{i:07d}",
        "role": "agent" if i % 50 == 0 else "user",
        "status": "active",
        "date": "2024-03-09 10:15:30.123",
        "username": f"user{i}",
        "password": "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8",
        "devices": "[{\"id\":\"4 pc\",\"name\":\"pc\",\"info\":\"en_US\",\"operatingSystem\":\"windows\"}]",
        "api_key": "",
    })
with open(out_list, "w") as f:
    json.dump(users, f, separators=(",", ":"))
with open(out_db, "w") as f:
    json.dump({"users": users}, f, separators=(",", ":"))
